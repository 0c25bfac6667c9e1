#pragma once
// A horizontal header with an optional filter bar: one text box under each column's caption,
// kept aligned with the columns as they are resized or scrolled. Each box has a button that asks
// for its column's filter to run.
#include <QHeaderView>

#include <vector>

class QLineEdit;

namespace bramik {

class TFilterHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TFilterHeader(QWidget* parent = nullptr);

    void setFilterBarVisible(bool visible);
    bool filterBarVisible() const { return m_barVisible; }
    // The box under column (named "filter" + column); null while the header has no such column.
    QLineEdit* filterBox(int column) const;
    // Empties every box without reporting the change.
    void clearFilters();
    // Puts the boxes under their columns again (after a horizontal scroll).
    void alignBoxes();

    QSize sizeHint() const override;

signals:
    void filterTextChanged(int column, const QString& text);
    void filterButtonClicked(int column);

protected:
    void updateGeometries() override;

private:
    void makeBoxes();
    int barHeight() const;

    std::vector<QLineEdit*> m_boxes;
    bool m_barVisible = false;
};

} // namespace bramik
