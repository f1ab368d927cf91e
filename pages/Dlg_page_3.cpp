#include "Dlg_page_3.h"

CDlg_page_3::CDlg_page_3(QWidget* parent) : QWidget(parent) {}

bool CDlg_page_3::StoreToFrame(BYTE*) { return true; }

void CDlg_page_3::LoadFromFrame(const BYTE*) {}
