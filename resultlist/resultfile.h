#pragma once

#include <QByteArrayView>
#include <QString>

// Writes the bytes to the file at path (relative paths against the current
// folder). A symbolic link stays a link and its target is written. A target
// that is not a regular file (a folder, a device) is refused.
//
// The saved file stays the user's file: the same owner, group, mode, links,
// access control list and extended attributes. The new content goes to a new
// file beside the old one, made the same file as the old one and renamed over
// it once every byte is on the disk; on any failure the old file stays exactly
// as it was and no temporary file is left behind. Where the new file cannot be
// made the same (a second hard link, an owner, group or attribute that it may
// not take, a folder that takes no new files) or cannot get the space for the
// text (a full disk or quota), the old file is written in place: its space is
// reserved first, so that a disk or quota too full for the text fails before
// anything is written (where the file system cannot reserve, a disk that had
// no room for the new file takes only a text that fits in the old file's
// blocks), but a crash in the middle of the write leaves it part old, part
// new. A new file gets 0666 less the umask; a name that the file
// system refuses for a new file is reported as a file that cannot be created.
//
// Failures throw std::runtime_error with a UTF-8 message:
//   "Cannot create file \"<absolute path>\". <the system's description>"
//   "Cannot create file \"<absolute path>\". Permission denied: the folder
//    \"<folder>\" does not allow new files"
//   "Stream write error. <the system's description>"
void SaveResultText(const QString& path, QByteArrayView bytes);
