#include "tolvarDlg.h"
CtolvarDlg::CtolvarDlg(QWidget* parent) : QDialog(parent) {}
