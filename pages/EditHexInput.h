#pragma once

#include <QLineEdit>

class CEditHexInput : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditHexInput(QWidget* parent = nullptr);
    int m_nBytes = 1;
};
