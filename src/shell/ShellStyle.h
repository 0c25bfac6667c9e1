#pragma once
// The program's style: the platform's own, with a tooltip shown 250 ms after the mouse moves onto a
// control.
#include <QProxyStyle>

namespace bramik {

class TShellStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 250;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace bramik
