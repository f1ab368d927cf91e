#include "Dlg_page_2.h"

CDlg_page_2::CDlg_page_2(QWidget* parent) : QWidget(parent) {}

bool CDlg_page_2::StoreToFrame(BYTE*) { return true; }

void CDlg_page_2::LoadFromFrame(const BYTE*) {}
