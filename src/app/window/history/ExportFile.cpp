/*
 * Holds what the two CSV exports share: turning a write's success and errno into an ExportResult,
 * wording a failure for the user, the save dialog and the closing note. ExportResultOf reads
 * errno, so it must run right after the write and on the thread that wrote. ExportFailureReason
 * maps the errno it keeps, and ShowExportNote shows that text. ChooseCsvFile keeps the folder of
 * each accepted choice in a function-local static, so the next dialog in this run opens there.
 */
#include "app/window/history/ExportFile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTreeView>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/common/ScreenFit.h"
#include "app/common/WindowStyle.h"

namespace app {

namespace {

// The folder of the last export, for this run of the program.
QString& LastFolder() {
    // Empty until the first accepted dialog, and never kept between runs of the program.
    static QString folder;
    return folder;
}

} // namespace

ExportResult ExportResultOf(bool ok, const std::string& file) {
    // errno is read only on failure, so a stale errno left by an earlier call never reaches a
    // successful result.
    ExportResult result{ok, ok ? 0 : errno};
    // ENOENT alone cannot tell a missing folder from a place where no file can be made, so the
    // folder itself is checked.
    if (result.error == ENOENT) {
        // The error_code overload keeps is_directory from throwing; on error it answers false, and
        // the reason shown is then the missing folder.
        std::error_code ignored;
        result.folderExists = std::filesystem::is_directory(std::filesystem::path(file).parent_path(), ignored);
    }
    return result;
}

QString ExportFailureReason(const ExportResult& result) {
    // Several codes share one message; ENOTDIR is worded like ENOENT without a folder.
    switch (result.error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入这个位置的权限");
    case ENOENT:
        return result.folderExists ? QStringLiteral("这个位置不能新建文件") : QStringLiteral("文件夹不存在");
    case ENOTDIR:
        return QStringLiteral("文件夹不存在");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘空间不足");
    case EROFS:
        return QStringLiteral("这个位置是只读的");
    case EISDIR:
        return QStringLiteral("这是一个文件夹");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case EIO:
        return QStringLiteral("读写出错");
    case 0:
        return QStringLiteral("原因不明");
    // Any other code is shown by its number, e.g. 27 gives "系统错误 27".
    default:
        return QStringLiteral("系统错误 %1").arg(result.error);
    }
}

QString ChooseCsvFile(QWidget* parent, const QString& caption, const QString& fileName) {
    QString folder = LastFolder();
    // Empty only before the first accepted export of this run.
    if (folder.isEmpty()) {
        // The documents folder when the user has one, else home: never the folder the program
        // happened to be started from.
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The documents location may be empty or absent on disk, and then the home folder is used.
        if (!QFileInfo(folder).isDir()) {
            folder = QDir::homePath();
        }
    }
    QFileDialog dialog(parent, caption, folder, QStringLiteral("CSV 文件 (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(fileName);
    // Qt's own dialog (where the desktop offers none) opens wide enough for its columns to be
    // read: the name takes what is left after the size, type and date.
    dialog.resize(760, 460);
    KeepOnScreen(&dialog);
    // When the dialog has no child of that name, its columns are left as they are.
    if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        // Without this, the last column (the date) would also take spare width away from the name.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column) {
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
    }
    // value(0) yields an empty string when nothing is selected, so that case and a cancel both
    // return empty.
    const QString path = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    if (!path.isEmpty()) {
        // Only an accepted path moves the remembered folder; a cancel keeps it.
        LastFolder() = QFileInfo(path).absolutePath();
    }
    return path;
}

void ShowExportNote(QWidget* parent, const QString& path, const ExportResult& result) {
    const QString text = result.ok ? QStringLiteral("已导出到 %1").arg(path)
                                   : QStringLiteral("无法写入 %1：%2").arg(path, ExportFailureReason(result));
    auto* box = new QMessageBox(result.ok ? QMessageBox::Information : QMessageBox::Warning, QStringLiteral("导出"),
                                text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("ExportNote"));
    // Plain text, so a path holding markup characters is shown as typed.
    box->setTextFormat(Qt::PlainText);
    // show() returns at once, so the box deletes itself when closed; until then `parent` owns it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    OnlyCloseButton(box);
    // Non-modal: the window stays usable while the note is up.
    box->setModal(false);
    box->show();
}

} // namespace app
