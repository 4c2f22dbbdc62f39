#pragma once

// The working window: category tabs, collecting controls, usage notes, the item list, the detail
// pane and the notices, each control named as the program's code addresses it.

#include <QWidget>
#include <memory>

namespace apply {
class ApplyController;
}

namespace app {

class ItemListView;
class QtToolkit;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    QtToolkit& Toolkit() const { return *toolkit_; }
    ItemListView* List() const { return 超级列表框_商品列表; }

    // The created handler (maker address, request token), then the window is shown.
    void Open();

protected:
    // Will be destroyed: any apply run is ended first, then the maker's page is opened, once.
    void closeEvent(QCloseEvent* event) override;

private:
    void Build();
    void Wire();

    ItemListView* 超级列表框_商品列表 = nullptr;
    std::unique_ptr<QtToolkit> toolkit_;
    // Declared after the toolkit it uses, so it goes first.
    std::unique_ptr<apply::ApplyController> controller_;
    bool closed_ = false;
};

} // namespace app
