#pragma once
// A layout that lays its widgets out in a row and goes on in a new row below when the width runs
// out, so a line of chips never makes its card wider than the window.
#include <QLayout>
#include <QList>

namespace zelto {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int h_spacing = 8, int v_spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in rect (only measures when test_only) and gives the height used.
    int arrange(const QRect& rect, bool test_only) const;

    QList<QLayoutItem*> m_items;
    int m_h = 8;
    int m_v = 6;
};

} // namespace zelto
