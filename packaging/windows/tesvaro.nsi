; The Windows installer: the VST3 bundles, the VST2 DLLs and, when built, the
; CLAP files, the 64-bit ones where 64-bit hosts look and the 32-bit ones
; under the 32-bit Program Files. scripts/windows-installer.sh runs
;   makensis -DVERSION=1.0.2 -DBUILD64=DIR -DBUILD32=DIR -DOUTFILE=FILE [-DCLAP] tesvaro.nsi
; Silent: Setup.exe /S [/VST2DIR64=DIR] [/VST2DIR32=DIR]
; Every item is copied beside its folder first and renamed into place only
; when all copies succeeded, so a failed install leaves nothing half there.

Unicode true
; 64-bit by default: it is the one Wine can run on the build machine, and
; 32-bit Windows refuses it outright. -DTARGET=x86-unicode gives one that
; starts there and says why it stops.
!ifndef TARGET
  !define TARGET amd64-unicode
!endif
Target ${TARGET}

!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tesvaro"

Name "Tesvaro ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel admin
InstallDir "$PROGRAMFILES64\Ondria\Tesvaro"
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be written stops the install, /S included.
AllowSkipFiles off
SetOverwrite on

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tesvaro"
VIAddVersionKey "CompanyName" "Ondria"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Tesvaro ${VERSION} installer"
VIAddVersionKey "LegalCopyright" "Ondria"

Var Vst2Dir64
Var Vst2Dir32

PageEx directory
  DirVar $Vst2Dir64
  DirText "The 64-bit VST2 plug-in, Tesvaro.dll, goes into this folder. Choose the one your 64-bit host scans." "64-bit VST2 folder"
PageExEnd
PageEx directory
  DirVar $Vst2Dir32
  DirText "The 32-bit VST2 plug-in goes into this folder, for 32-bit hosts." "32-bit VST2 folder"
PageExEnd
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Staged item -> its place, kept for the rename and the clean-up.
!macro StageDir SOURCE FOLDER NAME
  CreateDirectory "${FOLDER}"
  RMDir /r "${FOLDER}\.${NAME}.partial"
  SetOutPath "${FOLDER}\.${NAME}.partial"
  File /r "${SOURCE}\*"
!macroend
!macro StageFile SOURCE FOLDER NAME
  CreateDirectory "${FOLDER}"
  SetOutPath "${FOLDER}"
  File "/oname=.${NAME}.partial" "${SOURCE}"
!macroend

; A staged item replaces the one in place; the older one is kept aside
; until the new one is in.
!macro Commit FOLDER NAME
  RMDir /r "${FOLDER}\.${NAME}.old"
  Delete "${FOLDER}\.${NAME}.old"
  ClearErrors
  ${If} ${FileExists} "${FOLDER}\${NAME}"
    Rename "${FOLDER}\${NAME}" "${FOLDER}\.${NAME}.old"
  ${EndIf}
  Rename "${FOLDER}\.${NAME}.partial" "${FOLDER}\${NAME}"
  ${If} ${Errors}
    Rename "${FOLDER}\.${NAME}.old" "${FOLDER}\${NAME}"
    DetailPrint "Cannot put ${NAME} into ${FOLDER}"
    Abort
  ${EndIf}
  RMDir /r "${FOLDER}\.${NAME}.old"
  Delete "${FOLDER}\.${NAME}.old"
!macroend

!macro DropStaged FOLDER NAME
  RMDir /r "${FOLDER}\.${NAME}.partial"
  Delete "${FOLDER}\.${NAME}.partial"
  RMDir "${FOLDER}" ; only when it was made for it and is empty
!macroend

!macro ForEachItem MACRO
  !insertmacro ${MACRO} "$COMMONFILES64\VST3" "Tesvaro.vst3"
  !insertmacro ${MACRO} "$COMMONFILES32\VST3" "Tesvaro.vst3"
  !insertmacro ${MACRO} "$Vst2Dir64" "Tesvaro.dll"
  !insertmacro ${MACRO} "$Vst2Dir32" "Tesvaro.dll"
!ifdef CLAP
  !insertmacro ${MACRO} "$COMMONFILES64\CLAP" "Tesvaro.clap"
  !insertmacro ${MACRO} "$COMMONFILES32\CLAP" "Tesvaro.clap"
!endif
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "Tesvaro's 64-bit plug-ins need 64-bit Windows. Nothing was installed." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
  SetRegView 64
  ; The folders of an earlier install, else the common defaults; the
  ; command line overrides both.
  ReadRegStr $Vst2Dir64 HKLM "${UNINSTALL_KEY}" "Vst2Folder64"
  ReadRegStr $Vst2Dir32 HKLM "${UNINSTALL_KEY}" "Vst2Folder32"
  ${If} $Vst2Dir64 == ""
    StrCpy $Vst2Dir64 "$PROGRAMFILES64\VSTPlugins"
  ${EndIf}
  ${If} $Vst2Dir32 == ""
    StrCpy $Vst2Dir32 "$PROGRAMFILES32\VSTPlugins"
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/VST2DIR64=" $R1
  ${IfNot} ${Errors}
    StrCpy $Vst2Dir64 $R1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/VST2DIR32=" $R1
  ${IfNot} ${Errors}
    StrCpy $Vst2Dir32 $R1
  ${EndIf}
  ${If} $Vst2Dir64 == $Vst2Dir32
    MessageBox MB_ICONSTOP "The 64-bit and the 32-bit VST2 folders must differ. Nothing was installed." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; A failure anywhere (a file that cannot be written, a folder in the way)
; ends here: the staged copies go, whatever was installed before stays.
Function .onInstFailed
  SetOutPath "$TEMP" ; a folder in use cannot be removed
  !insertmacro ForEachItem DropStaged
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "UninstallString"
  ${If} $R0 == ""
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\Ondria"
  ${EndIf}
  SetErrorLevel 2
FunctionEnd

Section "Tesvaro"
  SetRegView 64
  !insertmacro StageDir "${BUILD64}\Tesvaro.vst3" "$COMMONFILES64\VST3" "Tesvaro.vst3"
  !insertmacro StageDir "${BUILD32}\Tesvaro.vst3" "$COMMONFILES32\VST3" "Tesvaro.vst3"
  !insertmacro StageFile "${BUILD64}\Tesvaro.dll" "$Vst2Dir64" "Tesvaro.dll"
  !insertmacro StageFile "${BUILD32}\Tesvaro.dll" "$Vst2Dir32" "Tesvaro.dll"
!ifdef CLAP
  !insertmacro StageFile "${BUILD64}\Tesvaro.clap" "$COMMONFILES64\CLAP" "Tesvaro.clap"
  !insertmacro StageFile "${BUILD32}\Tesvaro.clap" "$COMMONFILES32\CLAP" "Tesvaro.clap"
!endif
  SetOutPath "$INSTDIR"
  ClearErrors
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    DetailPrint "Cannot write $INSTDIR\uninstall.exe"
    Abort
  ${EndIf}

  !insertmacro ForEachItem Commit

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tesvaro ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Ondria"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Vst2Folder64" "$Vst2Dir64"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Vst2Folder32" "$Vst2Dir32"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

!macro RemoveItem FOLDER NAME
  RMDir /r "${FOLDER}\${NAME}"
  Delete "${FOLDER}\${NAME}"
  RMDir "${FOLDER}" ; only when nothing else is in it
!macroend

Section "Uninstall"
  SetRegView 64
  ReadRegStr $Vst2Dir64 HKLM "${UNINSTALL_KEY}" "Vst2Folder64"
  ReadRegStr $Vst2Dir32 HKLM "${UNINSTALL_KEY}" "Vst2Folder32"
  ${If} $Vst2Dir64 == ""
    StrCpy $Vst2Dir64 "$PROGRAMFILES64\VSTPlugins"
  ${EndIf}
  ${If} $Vst2Dir32 == ""
    StrCpy $Vst2Dir32 "$PROGRAMFILES32\VSTPlugins"
  ${EndIf}
  !insertmacro ForEachItem RemoveItem
  ; The CLAP folders of a build that had CLAP, whichever this one is.
  !insertmacro RemoveItem "$COMMONFILES64\CLAP" "Tesvaro.clap"
  !insertmacro RemoveItem "$COMMONFILES32\CLAP" "Tesvaro.clap"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Ondria"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
