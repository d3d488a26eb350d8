# The workspace page, its four tabs, the carry-over choice and the settings' dialogs.
list(APPEND KORVILA_WORKSPACE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/WorkspaceMessages.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceMessages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FlowLayout.h ${CMAKE_CURRENT_LIST_DIR}/FlowLayout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkspacePanels.h ${CMAKE_CURRENT_LIST_DIR}/WorkspacePanels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderRows.h ${CMAKE_CURRENT_LIST_DIR}/OrderRows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OrderList.h ${CMAKE_CURRENT_LIST_DIR}/OrderList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CarryDialog.h ${CMAKE_CURRENT_LIST_DIR}/CarryDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MovesDialog.h ${CMAKE_CURRENT_LIST_DIR}/MovesDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScheduleDialogs.h ${CMAKE_CURRENT_LIST_DIR}/ScheduleDialogs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TodayTab.h ${CMAKE_CURRENT_LIST_DIR}/TodayTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PeriodPicker.h ${CMAKE_CURRENT_LIST_DIR}/PeriodPicker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveShelf.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveShelf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ArchiveNotice.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveNotice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/HistoryTab.h ${CMAKE_CURRENT_LIST_DIR}/HistoryTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RecapTab.h ${CMAKE_CURRENT_LIST_DIR}/RecapTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsTab.h ${CMAKE_CURRENT_LIST_DIR}/SettingsTab.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkspaceContext.h
    ${CMAKE_CURRENT_LIST_DIR}/SyncStatusStrip.h ${CMAKE_CURRENT_LIST_DIR}/SyncStatusStrip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkspaceFlows.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceFlows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkspacePage.h ${CMAKE_CURRENT_LIST_DIR}/WorkspacePage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/WorkspaceWiring.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceWiring.cpp)
