#pragma once

// "按中奖机会勾选": asks how many rows to tick, showing where the proposed count comes from.

#include <QDialog>
#include <optional>

#include "history/HistoryStore.h"

class QDialogButtonBox;
class QLabel;
class QSpinBox;

namespace app {

class OddsDialog : public QDialog {
    Q_OBJECT

public:
    explicit OddsDialog(QWidget* parent = nullptr);

    // Greyed, saying that the history is being read.
    void Wait();
    // The count proposed: the learned limit, else `fallback`; then the count can be changed and
    // confirmed.
    void Propose(const std::optional<history::LearnedLimit>& learned, int fallback);

    int Count() const;
    QSpinBox* CountBox() const { return count_; }
    QLabel* Source() const { return source_; }

private:
    QSpinBox* count_;
    QLabel* source_;
    QDialogButtonBox* buttons_;
};

} // namespace app
