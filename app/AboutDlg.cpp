#include "AboutDlg.h"
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {}
