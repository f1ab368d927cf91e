#include "EditHexInput.h"

CEditHexInput::CEditHexInput(QWidget* parent) : QLineEdit(parent) {}
