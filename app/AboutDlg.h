// The About box.
#pragma once

#include <QDialog>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The application icon. A window takes the standard sizes, 16 to 48 px; the 256 px image, which
// only a large scale needs, would cost every start its decoding, so it comes only when asked.
class QIcon;
QIcon LoadAppIcon(bool large = false);
