#pragma once
#include <QDialog>
class CtolvarDlg : public QDialog {
    Q_OBJECT
public:
    explicit CtolvarDlg(QWidget* parent = nullptr);
};
