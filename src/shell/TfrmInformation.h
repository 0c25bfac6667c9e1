#pragma once
// The information window: a caption line and a read-only text, closed by OK. Made anew for each
// use and released when closed.
#include <QDialog>

#include <memory>

namespace Ui {
class TfrmInformation;
}

namespace bramik {

class TfrmInformation : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInformation(QWidget* parent = nullptr);
    ~TfrmInformation() override;

    // Fills the window; text is the memo's content (UTF-8, CR LF or LF line ends).
    void setInformation(const QString& captionLine, const QByteArray& text);
    QString captionLine() const;
    QString informationText() const;

    // Shows a new window modally with these texts; it is released when closed.
    static void ShowInformation(QWidget* owner, const QString& captionLine, const QByteArray& text);

private:
    void btnOKClick();

    std::unique_ptr<Ui::TfrmInformation> ui;
};

} // namespace bramik
