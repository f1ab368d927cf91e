#pragma once

#include "Exchange.h"

#include <QWidget>

class CDlg_page_3 : public QWidget, public IFramePage {
    Q_OBJECT
public:
    explicit CDlg_page_3(QWidget* parent = nullptr);
    bool Create(QWidget* parent) { setParent(parent); hide(); return true; }
    bool StoreToFrame(BYTE* frame) override;
    void LoadFromFrame(const BYTE* frame) override;
};
