/*
 * Keeps one QLineEdit per header section, built or removed in makeBoxes whenever the section count
 * changes. The bar's height is reserved by a taller sizeHint and a bottom viewport margin. The
 * captions stay in the viewport, and alignBoxes places the boxes in the margin below them. Each
 * box relays its text, its button and the Return key as column-numbered signals.
 */
#include "shell/TFilterHeader.h"

#include <QAction>
#include <QIcon>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>

namespace bramik {

TFilterHeader::TFilterHeader(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    // Clickable sections let a caption click reach sectionClicked, which the users page connects
    // to sorting.
    setSectionsClickable(true);
    connect(this, &QHeaderView::sectionResized, this, &TFilterHeader::alignBoxes);
    connect(this, &QHeaderView::sectionMoved, this, &TFilterHeader::alignBoxes);
    // The boxes follow the model's column count, so they appear once the view has a model.
    connect(this, &QHeaderView::sectionCountChanged, this, &TFilterHeader::makeBoxes);
}

QLineEdit* TFilterHeader::filterBox(int column) const
{
    // Out-of-range columns, including negative ones, give null instead of indexing past the
    // vector.
    return column >= 0 && column < static_cast<int>(m_boxes.size()) ? m_boxes[static_cast<size_t>(column)] : nullptr;
}

void TFilterHeader::makeBoxes()
{
    // Surplus boxes are removed from the end. The remaining boxes keep the column numbers their
    // lambdas captured.
    while (static_cast<int>(m_boxes.size()) > count()) {
        delete m_boxes.back();
        m_boxes.pop_back();
    }
    // Falls back to a style icon when the icon theme has no edit-find icon.
    const QIcon searchIcon = QIcon::fromTheme(QStringLiteral("edit-find"),
                                              style()->standardIcon(QStyle::SP_FileDialogContentsView));
    while (static_cast<int>(m_boxes.size()) < count()) {
        // A box's column is its position in the vector: with three boxes (0, 1 and 2), the next
        // one is column 3.
        const int column = static_cast<int>(m_boxes.size());
        auto* box = new QLineEdit(this);
        box->setObjectName(QStringLiteral("filter%1").arg(column));
        // A box created while the bar is hidden stays hidden until setFilterBarVisible shows them
        // all.
        box->setVisible(m_barVisible);
        QAction* run = box->addAction(searchIcon, QLineEdit::TrailingPosition);
        run->setObjectName(QStringLiteral("filterButton%1").arg(column));
        run->setToolTip(QStringLiteral("Search this column"));
        connect(box, &QLineEdit::textChanged, this, [this, column](const QString& text) { emit filterTextChanged(column, text); });
        connect(run, &QAction::triggered, this, [this, column] { emit filterButtonClicked(column); });
        connect(box, &QLineEdit::returnPressed, this, [this, column] { emit filterButtonClicked(column); });
        m_boxes.push_back(box);
    }
    alignBoxes();
}

int TFilterHeader::barHeight() const
{
    // The height is zero when the bar is hidden or there are no columns. Otherwise all boxes share
    // the first box's height hint.
    return m_barVisible && !m_boxes.empty() ? m_boxes.front()->sizeHint().height() : 0;
}

QSize TFilterHeader::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    size.rheight() += barHeight();
    return size;
}

void TFilterHeader::setFilterBarVisible(bool visible)
{
    if (m_barVisible == visible)
        return;
    m_barVisible = visible;
    for (QLineEdit* box : m_boxes)
        box->setVisible(visible);
    // The margin must change before the boxes are placed, because alignBoxes reads the viewport's
    // bottom edge.
    updateGeometries();
    emit geometriesChanged(); // the table makes room for the new height
}

void TFilterHeader::clearFilters()
{
    for (QLineEdit* box : m_boxes) {
        // Blocking the box's signals keeps clear from emitting textChanged, so clearing starts no
        // filter.
        const QSignalBlocker quiet(box);
        box->clear();
    }
}

void TFilterHeader::updateGeometries()
{
    setViewportMargins(0, 0, 0, barHeight());
    QHeaderView::updateGeometries();
    alignBoxes();
}

void TFilterHeader::alignBoxes()
{
    const int height = barHeight();
    // The boxes start just under the viewport, inside the bottom margin set by updateGeometries.
    const int top = viewport()->geometry().bottom() + 1;
    for (int column = 0; column < static_cast<int>(m_boxes.size()); ++column) {
        QLineEdit* box = m_boxes[static_cast<size_t>(column)];
        // A hidden section's box keeps its last geometry. When the bar has no height, no box is
        // placed.
        if (isSectionHidden(column) || height == 0)
            continue;
        // sectionViewportPosition accounts for scrolling and moved sections, so the box follows
        // its column's current left edge.
        box->setGeometry(sectionViewportPosition(column), top, sectionSize(column), height);
    }
}

} // namespace bramik
