#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

// The security an elevated wizard gives the installer's folder when it makes it: Administrators
// and SYSTEM may do anything with the folder and what it holds, nobody else anything at all; and
// nothing is inherited from the folder above.
constexpr char kAdministratorsOnlySecurity[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// Where the installer's private folder is made, and with which security.
struct FolderPlan
{
    QString parent; // empty: there is no fit place, and no folder is made
    QString security; // a security descriptor (SDDL) set when the folder is made; empty: mkdtemp's rules
};

// Elevated (Windows), the installer runs with administrator rights: its folder goes under the
// system's own temporary folder and only administrators and the system may write it, so that the
// user's unelevated programs can neither change the installer nor plant DLLs beside it. Otherwise
// it goes under the user's temporary directory, closed to other users as mkdtemp makes it.
FolderPlan installerFolderPlan(bool elevated, const QString& systemTemp, const QString& userTemp);

// Whether this process runs elevated (Windows' token elevation); false elsewhere.
bool processIsElevated();
// The system's own temporary folder ("Temp" in the Windows folder), read from the system rather
// than from the environment; empty where there is none, and off Windows.
QString systemTempFolder();

// A fresh folder "zavix-XXXXXX" with a random name in plan.parent, with the plan's security from
// the moment it exists. Removed with everything in it when this object goes, unless told to stay.
class PrivateFolder
{
public:
    explicit PrivateFolder(const FolderPlan& plan);
    ~PrivateFolder();

    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool isValid() const { return !folder.isEmpty(); }
    QString path() const { return folder; }
    QString filePath(const QString& name) const;
    QString errorString() const { return error; }

    void setAutoRemove(bool remove) { autoRemove = remove; }
    bool remove();

private:
    std::unique_ptr<QTemporaryDir> temporary; // mkdtemp's rules
    QString folder;
    QString error;
    bool autoRemove = true;
};
