// The port list. A device path can be long (/dev/serial/by-id/usb-FTDI_..._A10K4XJ2-if00-port0),
// so the closed box elides it, and the open list is as wide as its longest entry.
#pragma once

#include <QComboBox>
#include <QStringList>

class QFontMetrics;

// `text` cut to `width` pixels. Elided in the middle; where other entries share its beginning
// or its end (two adapters of one make), the part that tells it apart from them stays in view,
// with as much around it as fits.
QString ElidePortName(const QString& text, const QStringList& others, const QFontMetrics& metrics, int width);

class CPortCombo : public QComboBox {
    Q_OBJECT
public:
    explicit CPortCombo(QWidget* parent = nullptr);

    // Width the open list needs to show every entry whole.
    int PopupWidthNeeded() const;
    // What the closed box shows of the chosen entry.
    QString ShownText() const;

    void showPopup() override;

protected:
    void initStyleOption(QStyleOptionComboBox* option) const override;
};
