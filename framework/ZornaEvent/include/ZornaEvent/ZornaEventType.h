#pragma once

// The event ids of the bus. The values are compiled into every module and must never change:
// a module built separately has to use the same numbers. The comment after each id names the
// route kind (sync: one answering handler; async: any number of handlers, no answer).
enum class ZornaEventType : int {
    BeginDataLoadTransaction = 1, // sync
    OpenPaths = 2, // async
    CancelDataLoadTransaction = 3, // sync
    AdvanceDataLoadTransaction = 4, // sync
    FinishDataLoadTransaction = 5, // sync
    DataLoadSucceeded = 6, // async
    FullscreenStateChanged = 7, // async
    ToggleOverlayPresentation = 8, // async
    AddTitleBarLeftWidget = 9, // sync
    SetSettingPanelVisible = 10, // sync
    SettingPanelVisibilityChanged = 11, // async
    ResourceCenterActiveChanged = 12, // async
    OpenResource = 13, // async
    CancelResourceOpen = 14, // async
    ResourceCenterNavigationNodeActivated = 15, // async
    GetActiveCloudDownloadCount = 16, // sync
    PauseActiveCloudDownloads = 17, // sync
    GetMainWindowWidget = 18, // sync
    CloudAccountChanged = 19, // async
    CloudSignInPreferenceChanged = 20, // async
    OpenSettingsPage = 21, // async
    RemoveCloudLocalMaterialization = 22, // async
    CloudLocalCopyAvailabilityChanged = 23, // async
    GetCloudAccount = 24, // sync
    GetCloudSignInPreference = 25, // sync
    CloudSignInRequest = 26, // async
    CloudSignOutRequest = 27, // async
    CloudSwitchAccountRequest = 28, // async
    CloudAutoSignInChanged = 29, // async
    DataLoadProgressChanged = 30, // async
    DataLoadFailed = 31, // async
    DataLoadCanceled = 32, // async
    DataLoadStartRejected = 33, // async
    OpenInNewWindow = 34, // async
    OpenInNewWindowRejected = 35, // async
    IsResourcePathInUse = 36, // sync
    CheckForUpdatesRequest = 37, // async
    UpdateCheckRunningChanged = 38, // async
    AttachCanvasWidget = 39, // sync
    CanvasWidgetReady = 40, // async
    GetCanvasViewer = 41, // sync
    GetCanvasScene = 42, // sync
    ApplyCanvasRenderSettings = 43, // sync
    PrepareOpenPresentation = 44, // sync
    FinalizeOpenPresentation = 45, // sync
    RollbackOpenPresentation = 46, // sync
    OpenPresentationFramePresented = 47, // async
    RequestStableFrameCapture = 48, // sync
    StableFrameCaptureCompleted = 49, // async
    ToggleFullscreen = 50, // async
    OverlayPresentationSuppressedChanged = 51, // async
    SetNavMode = 52, // async
    NavModeChanged = 53, // async
    SetObservationPointLocked = 54, // async
    OrbitAroundCurrentPosition = 55, // async
    ReportRenderSettingsApplyResolution = 56, // sync
    RenderSettingsApplyFailed = 57, // async
    SubmitRenderUserOverrides = 58, // sync
    CanvasWindowReady = 59, // async
    SetApplicationLanguage = 60, // sync
    GetApplicationLanguage = 61, // sync
    GetSupportedLanguages = 62, // sync
    ApplicationLanguageChanged = 63, // async
    ShowStartupWindow = 64, // sync
    ApplicationShutdownRequest = 65, // async
    CanvasFrameRateChanged = 66, // async
    ObservationPointLockedChanged = 67, // async
    IsObservationPointLocked = 68, // sync
    EvaluateRenderSettings = 69, // sync
    SetRenderDataContext = 70, // sync
    ApplyRenderUserOverrides = 71, // sync
    ResetRenderUserOverrides = 72, // sync
    GetEffectiveRenderSettings = 73, // sync
    GetRenderRuntimeState = 74, // sync
    EffectiveRenderSettingsChanged = 75, // async
    RenderRuntimeStateChanged = 76, // async
    AnchorPickDegradationChanged = 77, // async
    GetActiveDataContextId = 78, // sync
    RegisterCanvasManipulationTarget = 79, // sync
    UnregisterCanvasManipulationTarget = 80, // sync
    RegisterCanvasRightTool = 81, // sync
    UpdateCanvasRightTool = 82, // sync
    UnregisterCanvasRightTool = 83, // sync
    RegisterCanvasBottomItem = 84, // sync
    UpdateCanvasBottomItem = 85, // sync
    UnregisterCanvasBottomItem = 86, // sync
    RegisterTitleBarRightItem = 87, // sync
    UpdateTitleBarRightItem = 88, // sync
    UnregisterTitleBarRightItem = 89, // sync
    RegisterSettingPage = 90, // sync
    UpdateSettingPage = 91, // sync
    UnregisterSettingPage = 92, // sync
    RegisterResourceCenterNavigationNode = 93, // sync
    UpdateResourceCenterNavigationNode = 94, // sync
    UnregisterResourceCenterNavigationNode = 95, // sync
    ActivateResourceCenterNavigationNode = 96, // sync
    UpdateResourceCenterNavigationNodeBadge = 97, // sync
    UpdateResourceCenterNavigationNodeActivity = 98, // sync
    RegisterResourceCenterHeader = 99, // sync
    UpdateResourceCenterHeader = 100, // sync
    UnregisterResourceCenterHeader = 101, // sync
    IsResourcePathOpen = 102, // sync
    ResourceUsageChanged = 103, // async
    PrepareCandidatePresentation = 104, // sync
    RollbackCandidatePresentation = 105, // sync
    CloudLocalMaterializationRemoved = 106, // async
    RegisterRecentRecoveryAction = 107, // sync
    UnregisterRecentRecoveryAction = 108, // sync
    CloudMaterializationReady = 109, // async
    GetDownloadStoragePort = 110, // sync
    DataSizePathResolved = 111, // async
    PresentStartupIssue = 112, // sync
    PrewarmSettingPanel = 113, // sync
    ShowCloudDownloads = 114, // async
    // Whether a cloud download is being verified, committed or discarded, or a materialisation is
    // running; asking pauses nothing. Lets a shutdown be refused without pausing other downloads.
    HasFinalizingCloudDownloads = 115, // sync, reply bool
    // A check for updates the user asked for failed; payload QString, the failure's message as shown.
    UpdateCheckFailed = 116, // async
};

// Where an asynchronous handler runs.
enum class EventThreadType : int {
    GuiThread = 0,         // the thread of the Qt application object, through its event loop
    ReservedSubThread = 1, // the bus's reserved worker thread
    PoolThread = 2,        // the bus's pool worker for the event's id range
};
