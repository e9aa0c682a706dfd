; The per-user setup program for Windows: installs zandrel.exe, zandrel.ps1
; and README.txt into %LOCALAPPDATA%\Programs\zandrel without elevation, so
; that `zandrel update` can later replace the program in place; adds that
; folder to the user's PATH and registers an uninstaller for the user that
; undoes both. /S installs and uninstalls silently.
;
;   makensis -DVERSION=1.2.0 -DSOURCE=folder-with-the-three-files
;            -DOUTFILE=zandrel-1.2.0-windows-x64-setup.exe installer.nsi
Unicode true
; The 64-bit stub: the setup program needs no 32-bit Windows layer.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "LogicLib.nsh"
!include "WinMessages.nsh"
!include "StrFunc.nsh"
${StrStr}
${UnStrRep}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\zandrel"

Name "zandrel ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\zandrel"
VIProductVersion "0.0.0.0"
VIAddVersionKey "ProductName" "zandrel"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "zandrel ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "Zandrel"
VIAddVersionKey "LegalCopyright" "2026 Zandrel developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; NSIS strings hold NSIS_MAX_STRLEN characters; a longer PATH would come back
; cut short, and writing it back would lose the rest. Such a PATH is left as
; it is and the user is told to add the folder by hand.
!macro PathFits RESULT
  StrLen $8 $0
  StrLen $9 "$INSTDIR"
  IntOp $8 $8 + $9
  IntOp $8 $8 + 3
  ${If} $8 < ${NSIS_MAX_STRLEN}
    StrCpy ${RESULT} 1
  ${Else}
    StrCpy ${RESULT} 0
  ${EndIf}
!macroend

; Signals running programs (Explorer) that the environment changed, so that
; windows opened from now on see the new PATH.
!macro AnnounceEnvironment
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
!macroend

Section "zandrel"
  SetOutPath "$INSTDIR"
  File "${SOURCE}\zandrel.exe"
  File "${SOURCE}\zandrel.ps1"
  File "${SOURCE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The user's PATH, without the machine's part, which Windows adds itself.
  ReadRegStr $0 HKCU "Environment" "Path"
  !insertmacro PathFits $1
  ${If} $1 == 0
    DetailPrint "Your PATH is too long to be changed here; add $INSTDIR to it by hand."
    MessageBox MB_OK|MB_ICONEXCLAMATION "Your PATH is too long to be changed by this setup program.$\r$\nAdd $INSTDIR to it by hand." /SD IDOK
  ${Else}
    ${StrStr} $2 ";$0;" ";$INSTDIR;"
    ${If} $2 == ""
      ${If} $0 == ""
        StrCpy $0 "$INSTDIR"
      ${Else}
        StrCpy $0 "$0;$INSTDIR"
      ${EndIf}
      WriteRegExpandStr HKCU "Environment" "Path" "$0"
      !insertmacro AnnounceEnvironment
    ${EndIf}
  ${EndIf}

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "zandrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Zandrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zandrel.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\zandrel.exe"
  ; What `zandrel update` leaves beside the program.
  Delete "$INSTDIR\zandrel.exe.backup"
  Delete "$INSTDIR\zandrel.exe.new"
  Delete "$INSTDIR\zandrel.ps1"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  ReadRegStr $0 HKCU "Environment" "Path"
  !insertmacro PathFits $1
  ${If} $1 == 1
    ${UnStrRep} $2 ";$0;" ";$INSTDIR;" ";"
    ; Without the separators added around it above.
    StrCpy $2 $2 "" 1
    StrCpy $2 $2 -1
    ${If} $2 != $0
      ${If} $2 == ""
        DeleteRegValue HKCU "Environment" "Path"
      ${Else}
        WriteRegExpandStr HKCU "Environment" "Path" "$2"
      ${EndIf}
      !insertmacro AnnounceEnvironment
    ${EndIf}
  ${EndIf}

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
