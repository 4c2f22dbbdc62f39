#pragma once

// What the two CSV exports share: the save dialog, which opens in the folder last exported to,
// and the note that tells how the export went (the file's path, or why it could not be written).

#include <QString>
#include <string>

class QWidget;

namespace app {

struct ExportResult {
    bool ok = false;
    int error = 0; // errno of the failure, 0 when unknown
    // For ENOENT: whether the file's folder is there (a place where no file can be made, such as
    // /proc, answers ENOENT too).
    bool folderExists = false;
    // Callers that only need to know whether the file was written.
    operator bool() const { return ok; }
};

// On the thread that wrote `file`, right after it: `ok` and, when it failed, errno.
ExportResult ExportResultOf(bool ok, const std::string& file);

// Why a file could not be written, for the user.
QString ExportFailureReason(const ExportResult& result);

// The save dialog for a CSV file named `fileName` in the folder last exported to (else the
// documents folder); empty when cancelled. The chosen folder is the next dialog's.
QString ChooseCsvFile(QWidget* parent, const QString& caption, const QString& fileName);

// A non-modal note of how an export to `path` went, owned by `parent`.
void ShowExportNote(QWidget* parent, const QString& path, const ExportResult& result);

} // namespace app
