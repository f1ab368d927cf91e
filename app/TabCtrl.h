// A tab control whose pages are plain children placed by the owner, as the main window expects.
#pragma once

#include <QWidget>

class QTabBar;

class CTabCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CTabCtrl(QWidget* parent = nullptr);

    QTabBar* TabBar() const { return m_bar; }
    int InsertItem(int index, const QString& text);
    int GetCurSel() const;
    void SetCurSel(int index); // raises no notification

signals:
    // The user chose another tab.
    void selChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTabBar* m_bar = nullptr;
    bool m_bQuiet = false;
};
