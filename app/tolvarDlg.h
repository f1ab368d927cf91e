// The main window: port list, read and write buttons, and the three parameter pages.
#pragma once

#include "Dlg_page_1.h"
#include "Dlg_page_2.h"
#include "Dlg_page_3.h"
#include "ConfigExchange.h"
#include "ExchangeGuard.h"
#include "ProfileMemory.h"

#include <QDialog>
#include <QIcon>
#include <QStringList>

#include <array>
#include <functional>

class CTabCtrl;
class QComboBox;
class QMenu;
class QPushButton;

class CtolvarDlg : public QDialog {
    Q_OBJECT
public:
    // `extraPorts` are device paths appended to the port list (pseudo-terminals are not listed).
    explicit CtolvarDlg(const QStringList& extraPorts = {}, QWidget* parent = nullptr);
    ~CtolvarDlg() override;

    void OnReadConfig();
    void OnWriteConfig();
    void OnSelchangePort();
    void OnSelchangeTab();
    // System command entry point: kIdmAboutBox, with the low four bits free, opens the About box.
    void OnSysCommand(unsigned nID);
    // The system reserves the low four bits of a command id for itself.
    static constexpr unsigned kSysCommandMask = 0xFFF0u;
    static constexpr unsigned kIdmAboutBox = 0x0010u;

    // Shows a profile on the pages as a read of a module holding it would; nothing is sent. A profile
    // with errors changes nothing and gets one box that lists them. False unless it was shown.
    bool OpenProfile(const QString& path);
    // How many of a profile's errors its box lists before "and N more".
    static constexpr int kShownProfileErrors = 20;
    // Saves what a write would send now as a profile, atomically. A page that refuses says why and
    // nothing is saved; so does a file that cannot be written. False unless it was saved.
    bool SaveProfile(const QString& path);
    // The same, asking for the file first.
    void OnOpenProfile();
    void OnSaveProfile();
    void OnProductionStation();
    // The pages in exchange order: conversion, serial, CAN.
    std::array<IConfigPage*, 3> Pages() { return {&m_page1, &m_page2, &m_page3}; }
    // Opens one of the recent profiles; one that is gone leaves the list, with a box that says so.
    void OpenRecentProfile(const QString& path);
    // The window's own menu: open, save, recent profiles, About.
    QMenu* ContextMenu() const { return m_menu; }
    QMenu* RecentMenu() const { return m_recentMenu; }
    // Whether the pages show something other than after the last read, write, open or save, or
    // at start. Closing then asks first.
    bool PagesChanged() const { return PageState() != m_kept; }

    // Every way of closing ends here (Escape, Enter, the close box, Alt+F4); with changed pages it
    // asks first, and No keeps the window. A quit signal ends the loop instead and asks nothing.
    void done(int result) override;

    // True while an exchange's port I/O runs; the window keeps painting meanwhile.
    bool IsExchanging() const { return m_guard.Busy(); }
    // The device path of the chosen port list entry; empty for none or the placeholder.
    QString SelectedPort() const;

    QIcon m_hIcon;
    CDlg_page_1 m_page1;
    CDlg_page_2 m_page2;
    CDlg_page_3 m_page3;
    CTabCtrl* m_tab = nullptr;         // 1003
    QComboBox* m_cbPort = nullptr;     // 1000
    QPushButton* m_btnRead = nullptr;  // 1001
    QPushButton* m_btnWrite = nullptr; // 1002

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool OnInitDialog(const QStringList& extraPorts);
    // One exchange at a time, under the guard.
    void RunExchange(Operation operation);
    // Runs file I/O on the guard's worker (see ExchangeGuard::RunOnWorker).
    void RunPortIo(const std::function<void()>& io, const Cancel* stop = nullptr);
    // Writes a stored configuration as a profile, atomically; a file that cannot be written says why.
    bool WriteProfile(const QString& path, const ModuleConfig& config);
    // What the pages' controls show, to tell later whether the user changed anything.
    QStringList PageState() const;
    // The pages now hold what the module or a file holds.
    void KeepPages() { m_kept = PageState(); }
    void FillRecentMenu();
    // Where a file dialog starts: the last profile's folder while it is there.
    QString StartFolder();

    ExchangeGuard m_guard;
    QMenu* m_menu = nullptr;
    QMenu* m_recentMenu = nullptr;
    QStringList m_kept;
    ProfileMemory m_memory;
};
