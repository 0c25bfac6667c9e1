#pragma once
// The Allow/Deny reference window: an editable memo on the web server's Allow directive. Nothing in
// it touches the access file text.
#include <QWidget>

#include <memory>

namespace Ui {
class TfrmAllowDeny;
}

namespace bramik {

class TfrmAllowDeny : public QWidget {
    Q_OBJECT
public:
    explicit TfrmAllowDeny(QWidget* parent = nullptr); // a window of its own, not modal
    ~TfrmAllowDeny() override;

private:
    std::unique_ptr<Ui::TfrmAllowDeny> ui;
};

} // namespace bramik
