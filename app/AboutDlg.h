// The About box.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The application icon in all its sizes.
class QIcon;
QIcon LoadAppIcon();
