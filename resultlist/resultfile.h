#pragma once

#include <QByteArrayView>
#include <QString>

// Writes the bytes to the file at path (relative paths against the current
// folder). A symbolic link stays a link and the file it leads to is written. A
// target that is not a regular file (a folder, a device, a pipe) is refused.
//
// Every open goes through the kernel, which decides who may write where: a
// link that the kernel will not follow (another user's link in a sticky
// folder) or a file it will not let the saver create over (another user's file
// there) is refused with the kernel's reason. Nothing blocks on a pipe or a
// device put at the name, whenever it appears.
//
// The saved file stays the user's file: the same owner, group, mode, links,
// access control list and extended attributes. The new content goes to a new
// file beside the old one, which no one else can open until it is complete: it
// has no name at all where the file system allows, else mode 0600. It is made
// the same file as the old one and renamed over it once every byte is on the
// disk; on any failure the old file stays exactly as it was and the new one is
// removed. Where the new file cannot be made the same (a second hard link, an
// owner, group or attribute that it may not take, a folder that takes no new
// files) the old file is written in place, and so it is where the disk or quota
// has no room for a copy, but only on a file system that overwrites in place:
// there its space is reserved first (where the file system cannot reserve,
// only a text that fits in the old file's blocks is written). A file system
// that writes an overwrite to new blocks (btrfs, and any that the save does not
// know to overwrite in place) is written in place only when its free space
// holds the text with room to spare; a crash in the middle of a write in place
// leaves the file part old, part new. A new file gets 0666 less the umask once
// its content is written; a name that the file system refuses for a new file
// is reported as a file that cannot be created.
//
// Failures throw std::runtime_error with a UTF-8 message:
//   "Cannot create file \"<absolute path>\". <the system's description>"
//   "Cannot create file \"<absolute path>\". Permission denied: the folder
//    \"<folder>\" does not allow new files"
//   "Stream write error. <the system's description>"
void SaveResultText(const QString& path, QByteArrayView bytes);
