#include "Dlg_page_1.h"

CDlg_page_1::CDlg_page_1(QWidget* parent) : QWidget(parent) {}

bool CDlg_page_1::StoreToFrame(BYTE*) { return true; }

void CDlg_page_1::LoadFromFrame(const BYTE*) {}
