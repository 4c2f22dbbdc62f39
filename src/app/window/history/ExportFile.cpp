#include "app/window/history/ExportFile.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <cerrno>

namespace app {

namespace {

// The folder of the last export, for this run of the program.
QString& LastFolder() {
    static QString folder;
    return folder;
}

} // namespace

ExportResult ExportResultOf(bool ok) {
    return {ok, ok ? 0 : errno};
}

QString ExportFailureReason(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入这个位置的权限");
    case ENOENT:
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
    default:
        return QStringLiteral("系统错误 %1").arg(error);
    }
}

QString ChooseCsvFile(QWidget* parent, const QString& caption, const QString& fileName) {
    QString folder = LastFolder();
    if (folder.isEmpty()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    const QString path = QFileDialog::getSaveFileName(parent, caption, QDir(folder).filePath(fileName),
                                                      QStringLiteral("CSV 文件 (*.csv)"));
    if (!path.isEmpty()) {
        LastFolder() = QFileInfo(path).absolutePath();
    }
    return path;
}

void ShowExportNote(QWidget* parent, const QString& path, const ExportResult& result) {
    const QString text = result.ok ? QStringLiteral("已导出到 %1").arg(path)
                                   : QStringLiteral("无法写入 %1：%2").arg(path, ExportFailureReason(result.error));
    auto* box = new QMessageBox(result.ok ? QMessageBox::Information : QMessageBox::Warning, QStringLiteral("导出"),
                                text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("ExportNote"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

} // namespace app
