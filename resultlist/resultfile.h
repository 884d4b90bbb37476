#pragma once

#include <QByteArrayView>
#include <QString>

// Writes the bytes to the file at path (relative paths against the current
// folder), replacing it only once every byte has been written: on any failure
// the old file stays exactly as it was and no temporary file is left behind.
// A symbolic link stays a link and its target is written. A target that is
// not a regular file (a folder, a device) is refused. A replaced file keeps
// its permission bits; a new one gets 0666 less the umask.
//
// Failures throw std::runtime_error with a UTF-8 message:
//   "Cannot create file \"<absolute path>\". <the system's description>"
//   "Cannot create file \"<absolute path>\". Permission denied: the folder
//    \"<folder>\" does not allow new files"
//   "Stream write error. <the system's description>"
void SaveResultText(const QString& path, QByteArrayView bytes);
