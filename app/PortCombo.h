// The port list. A device path can be long (/dev/serial/by-id/usb-FTDI_..._A10K4XJ2-if00-port0),
// so the closed box elides it, and the open list is as wide as its longest entry. The system's ports
// follow the adapters as they come and go.
#pragma once

#include <QComboBox>
#include <QStringList>

class QFontMetrics;
class PortWatcher;
struct PortChange;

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

    // After the first entry (the placeholder): the ports `watcher` lists, then `extraPaths` as given.
    // From then on the system's ports follow the watcher: a port that comes joins them in natural name
    // order, one that goes leaves, except the chosen one, which stays chosen until another is. Nothing
    // here chooses an entry or starts an exchange.
    void FollowPorts(PortWatcher* watcher, const QStringList& extraPaths);

protected:
    void initStyleOption(QStyleOptionComboBox* option) const override;

private:
    void ApplyChange(const PortChange& change);
    // Index of the system's port `name`, -1 if not listed.
    int FindSystemPort(const QString& name) const;
    // Ports that went while chosen leave once another entry is chosen.
    void DropGonePorts();
    void ShowCurrentTooltip();

    PortWatcher* m_watcher = nullptr;
};
