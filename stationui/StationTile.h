// One slot of the station: a port's stable name, its device path, and what its module came to in
// a word, an icon and a colour.
#pragma once

#include <QElapsedTimer>
#include <QFrame>

class QLabel;

class CStationTile : public QFrame {
    Q_OBJECT
public:
    enum class State { Waiting, Writing, Passed, Failed, LabelNeeded, Gone };

    CStationTile(const QString& port, const QString& name, QWidget* parent = nullptr);

    void SetState(State state, const QString& detail = {});
    State GetState() const { return m_state; }
    // Writing: the seconds shown again.
    void Tick();

signals:
    // Once a new state is on the tile (its word, colour and accessible description).
    void StateShown(CStationTile::State state);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Show();

    QString m_port;
    QLabel* m_name = nullptr;
    QLabel* m_path = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_word = nullptr;
    QLabel* m_detail = nullptr;
    State m_state = State::Waiting;
    QString m_detailText;
    QElapsedTimer m_writing;
};
