; The Korvila installer for Windows (NSIS 3, Unicode). Installs for the current user only, without
; administrator rights, under %LOCALAPPDATA%\Programs\Korvila, with a Start-menu entry and an
; uninstaller listed in the user's Apps & features. The data folder (%APPDATA%\Velkarion LPG\
; Korvila: device keys, settings, log) is not under the installation folder and is left in place
; on uninstall, so a reinstall finds this device's keys again.
;
; makensis -DPAYLOAD_DIR=<deployed folder> [-DOUTFILE=<setup.exe>] [-DVERSION=1.0.0] korvila.nsi
; where the deployed folder is what deploy.cmake made (korvila.exe, the DLLs, Qt's plugins).

; The application is 64-bit only, and so is its installer.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef PAYLOAD_DIR
  !error "PAYLOAD_DIR must name the deployed application folder"
!endif
!ifndef VERSION
  !define VERSION "1.0.0"
!endif
!ifndef OUTFILE
  !define OUTFILE "Korvila-${VERSION}-setup.exe"
!endif
!define APP_NAME "Korvila"
!define PUBLISHER "Velkarion LPG"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvila"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Korvila"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "Pemasang ${APP_NAME}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "© ${PUBLISHER}"

!include "MUI2.nsh"
!define MUI_ICON "korvila.ico"
!define MUI_UNICON "korvila.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\korvila.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Indonesian"

; The uninstaller removes the whole installation folder, so only a folder named Korvila is accepted.
Function .onVerifyInstDir
  StrCpy $0 $INSTDIR "" -8
  StrCmp $0 "\Korvila" +2
    Abort
FunctionEnd

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Korvila" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File /r "${PAYLOAD_DIR}\*.*"
  File "korvila.ico"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Korvila.lnk" "$INSTDIR\korvila.exe" "" "$INSTDIR\korvila.ico" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\korvila.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; Only a folder that holds Korvila is removed; the data folder lies elsewhere and stays.
  IfFileExists "$INSTDIR\korvila.exe" 0 +2
    RMDir /r "$INSTDIR"
  Delete "$SMPROGRAMS\Korvila.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
