<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DataLoadProgressDialog</name>
    <message>
        <source>Loading Data</source>
        <translation>正在加载数据</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>正在取消...</translation>
    </message>
    <message>
        <source>Canceling data loading...</source>
        <translation>正在取消数据加载...</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>正在加载...</translation>
    </message>
</context>
<context>
    <name>MainChrome</name>
    <message>
        <source>Coordinate System: %1</source>
        <translation>坐标系：%1</translation>
    </message>
    <message>
        <source>Coordinate System: Not Loaded</source>
        <translation>坐标系：未加载</translation>
    </message>
    <message>
        <source>Fullscreen Enabled</source>
        <translation>已进入全屏</translation>
    </message>
    <message>
        <source>Press %1 to exit fullscreen.</source>
        <translation>按 %1 退出全屏。</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>Open File...</source>
        <translation>打开文件...</translation>
    </message>
    <message>
        <source>Open Folder...</source>
        <translation>打开文件夹...</translation>
    </message>
    <message>
        <source>Open File (New Window)...</source>
        <translation>打开文件（新窗口）...</translation>
    </message>
    <message>
        <source>Open Folder (New Window)...</source>
        <translation>打开文件夹（新窗口）...</translation>
    </message>
    <message>
        <source>Clean View</source>
        <translation>简洁视图</translation>
    </message>
    <message>
        <source>Hide canvas controls for an unobstructed view.</source>
        <translation>隐藏画布控件，获得无遮挡的视图。</translation>
    </message>
    <message>
        <source>Status Bar</source>
        <translation>状态栏</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Cannot Open New Window</source>
        <translation>无法打开新窗口</translation>
    </message>
    <message>
        <source>Please try again.</source>
        <translation>请重试。</translation>
    </message>
    <message>
        <source>Previous Model Still Available</source>
        <translation>上一个模型仍可查看</translation>
    </message>
    <message>
        <source>You can return to the previous model before loading new data.</source>
        <translation>在加载新数据之前，您可以返回上一个模型。</translation>
    </message>
    <message>
        <source>View Previous Model</source>
        <translation>查看上一个模型</translation>
    </message>
    <message>
        <source>Loading Failed</source>
        <translation>加载失败</translation>
    </message>
    <message>
        <source>Loading Data</source>
        <translation>正在加载数据</translation>
    </message>
    <message>
        <source>Loading continues in the background.</source>
        <translation>加载将在后台继续。</translation>
    </message>
    <message>
        <source>Model Loaded</source>
        <translation>模型已加载</translation>
    </message>
    <message>
        <source>Model Loaded with Warnings</source>
        <translation>模型已加载（有警告）</translation>
    </message>
    <message>
        <source>Loading Canceled</source>
        <translation>加载已取消</translation>
    </message>
    <message>
        <source>Render Settings Failed</source>
        <translation>渲染设置失败</translation>
    </message>
    <message>
        <source>Render settings could not be applied and were restored.</source>
        <translation>无法应用渲染设置，已恢复原设置。</translation>
    </message>
    <message>
        <source>Render Settings Partially Applied</source>
        <translation>渲染设置部分生效</translation>
    </message>
    <message>
        <source>Canvas settings could not be applied and were restored.</source>
        <translation>无法应用画布设置，已恢复原设置。</translation>
    </message>
    <message>
        <source>Data-specific settings could not be applied and were restored.</source>
        <translation>无法应用数据专属设置，已恢复原设置。</translation>
    </message>
</context>
<context>
    <name>ResourceCenterView</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>TarsilonDataOpenUserMessagePolicy</name>
    <message>
        <source>Cannot Start Loading</source>
        <translation>无法开始加载</translation>
    </message>
    <message>
        <source>path is empty</source>
        <translation>路径为空</translation>
    </message>
    <message>
        <source>only one path can be loaded at a time</source>
        <translation>一次只能加载一个路径</translation>
    </message>
    <message>
        <source>the selected path does not exist</source>
        <translation>所选路径不存在</translation>
    </message>
    <message>
        <source>the selected path cannot be read (permission denied)</source>
        <translation>无法读取所选路径（权限不足）</translation>
    </message>
    <message>
        <source>the name of the selected path cannot be read as text</source>
        <translation>所选路径的名称无法作为文本读取</translation>
    </message>
    <message>
        <source>the selected path is too long. Please move the data to a shorter directory and try again</source>
        <translation>所选路径过长。请将数据移动到较短的目录后重试</translation>
    </message>
    <message>
        <source>the selected file format is not supported</source>
        <translation>不支持所选文件格式</translation>
    </message>
    <message>
        <source>the selected folder does not contain a supported data file</source>
        <translation>所选文件夹不包含受支持的数据文件</translation>
    </message>
    <message>
        <source>the selected folder contains multiple supported data files. Please select one file directly</source>
        <translation>所选文件夹包含多个受支持的数据文件。请直接选择一个文件</translation>
    </message>
    <message>
        <source>the viewer is not ready. Data cannot be loaded</source>
        <translation>查看器尚未就绪，无法加载数据</translation>
    </message>
    <message>
        <source>data is already loading. Please wait for the current task to finish</source>
        <translation>数据正在加载，请等待当前任务完成</translation>
    </message>
    <message>
        <source>the data plugin could not be loaded</source>
        <translation>无法加载数据插件</translation>
    </message>
    <message>
        <source>the selected data source is not supported or is invalid</source>
        <translation>所选数据源不受支持或无效</translation>
    </message>
    <message>
        <source>the data plugin failed to load the data</source>
        <translation>数据插件加载数据失败</translation>
    </message>
    <message>
        <source>recent resources could not be updated</source>
        <translation>无法更新最近使用的资源</translation>
    </message>
    <message>
        <source>the initial viewer settings could not be applied</source>
        <translation>无法应用初始查看器设置</translation>
    </message>
    <message>
        <source>the data loading transaction is no longer available</source>
        <translation>数据加载事务已不可用</translation>
    </message>
    <message>
        <source>the loaded data could not be activated</source>
        <translation>无法激活已加载的数据</translation>
    </message>
    <message>
        <source>the selected folder format is not supported</source>
        <translation>不支持所选文件夹格式</translation>
    </message>
    <message>
        <source>Data cannot be loaded, %1</source>
        <translation>无法加载数据，%1</translation>
    </message>
    <message>
        <source>Data cannot be loaded, %1: %2</source>
        <translation>无法加载数据，%1：%2</translation>
    </message>
    <message>
        <source>Data loading failed, %1</source>
        <translation>数据加载失败，%1</translation>
    </message>
    <message>
        <source>Data loading failed, %1: %2</source>
        <translation>数据加载失败，%1：%2</translation>
    </message>
    <message>
        <source>unknown reason</source>
        <translation>未知原因</translation>
    </message>
</context>
<context>
    <name>TarsilonFilePolicy</name>
    <message>
        <source>3DGS</source>
        <translation>高斯泼溅</translation>
    </message>
    <message>
        <source>Supported Files</source>
        <translation>支持的文件</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>所有文件</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>Supported Results: %1</source>
        <translation>支持的成果：%1</translation>
    </message>
</context>
<context>
    <name>TarsilonHost</name>
    <message>
        <source>Startup Failed</source>
        <translation>启动失败</translation>
    </message>
    <message>
        <source>Startup error reporting could not be initialized.</source>
        <translation>无法初始化启动错误报告。</translation>
    </message>
    <message>
        <source>Tarsilon could not start because a required module failed to initialize.</source>
        <translation>必需的模块初始化失败，Tarsilon 无法启动。</translation>
    </message>
    <message>
        <source>Tarsilon could not show the main window.</source>
        <translation>Tarsilon 无法显示主窗口。</translation>
    </message>
    <message>
        <source>Vespira downloads are being verified or saved. Try again after they finish.</source>
        <translation>Vespira 下载正在校验或保存，请在完成后重试。</translation>
    </message>
    <message>
        <source>Maintenance shutdown request accepted.</source>
        <translation>已接受维护关闭请求。</translation>
    </message>
</context>
<context>
    <name>TarsilonHostWindow</name>
    <message numerus="yes">
        <source>%n Vespira download(s) are active. Quitting will pause transfers so they can resume next time. Downloads being verified or saved must finish before quitting.</source>
        <translation>
            <numerusform>有 %n 个 Vespira 下载正在进行。退出将暂停传输，下次启动时可继续。正在校验或保存的下载必须完成后才能退出。</numerusform>
        </translation>
    </message>
    <message>
        <source>The current scene will be closed.</source>
        <translation>当前场景将被关闭。</translation>
    </message>
    <message>
        <source>View Downloads</source>
        <translation>查看下载</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Quit %1?</source>
        <translation>退出 %1？</translation>
    </message>
    <message>
        <source>Vespira Downloads Are Finishing</source>
        <translation>Vespira 下载即将完成</translation>
    </message>
    <message>
        <source>Some downloads are being verified or saved. Please quit again after they finish.</source>
        <translation>部分下载正在校验或保存，请在完成后再退出。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>TarsilonMainPage</name>
    <message>
        <source>Replace Current Scene</source>
        <translation>替换当前场景</translation>
    </message>
    <message>
        <source>Drop here to replace current scene</source>
        <translation>拖放到此处以替换当前场景</translation>
    </message>
    <message>
        <source>Open in New Window</source>
        <translation>在新窗口中打开</translation>
    </message>
    <message>
        <source>Drop here to open in new window</source>
        <translation>拖放到此处以在新窗口中打开</translation>
    </message>
</context>
<context>
    <name>ZornaSplash</name>
    <message>
        <source>Initializing engine...</source>
        <translation>正在初始化引擎...</translation>
    </message>
</context>
<context>
    <name>VespiraRegion</name>
    <message>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>China</source>
        <translation>中国</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>欧洲</translation>
    </message>
    <message>
        <source>Japan</source>
        <translation>日本</translation>
    </message>
    <message>
        <source>North America</source>
        <translation>北美</translation>
    </message>
</context>
<context>
    <name>UpdateCheckController</name>
    <message>
        <source>Auto-update configuration is incomplete. Please try again later.</source>
        <translation>自动更新配置不完整，请稍后重试。</translation>
    </message>
    <message>
        <source>Automatic update initialization failed. Please try again later.</source>
        <translation>自动更新初始化失败，请稍后重试。</translation>
    </message>
    <message>
        <source>Version verification failed before installation. Please try again later.</source>
        <translation>安装前版本校验失败，请稍后重试。</translation>
    </message>
    <message>
        <source>Network connection failed. Check your network and try again.</source>
        <translation>网络连接失败，请检查网络后重试。</translation>
    </message>
    <message>
        <source>Failed to parse update information. Please try again later.</source>
        <translation>解析更新信息失败，请稍后重试。</translation>
    </message>
    <message>
        <source>Failed to save the update package. Check disk space or permissions, then try again.</source>
        <translation>保存更新包失败，请检查磁盘空间或权限后重试。</translation>
    </message>
    <message>
        <source>The update package size is incorrect. Please download it again.</source>
        <translation>更新包大小不正确，请重新下载。</translation>
    </message>
    <message>
        <source>Update package verification failed. Please download it again.</source>
        <translation>更新包校验失败，请重新下载。</translation>
    </message>
    <message>
        <source>Failed to launch the update installer. Please try again later.</source>
        <translation>启动更新安装程序失败，请稍后重试。</translation>
    </message>
    <message>
        <source>An error occurred during update. Please try again later.</source>
        <translation>更新过程中出现错误，请稍后重试。</translation>
    </message>
    <message>
        <source>Failed to check for updates. Please try again later.</source>
        <translation>检查更新失败，请稍后重试。</translation>
    </message>
    <message>
        <source>Update download failed. Check your network connection or disk space, then try again.</source>
        <translation>更新下载失败，请检查网络连接或磁盘空间后重试。</translation>
    </message>
    <message>
        <source>Please try again later.</source>
        <translation>请稍后重试。</translation>
    </message>
    <message>
        <source>Update Failed</source>
        <translation>更新失败</translation>
    </message>
    <message>
        <source>Update Downloaded</source>
        <translation>更新已下载</translation>
    </message>
    <message>
        <source>The new version is ready to install.</source>
        <translation>新版本已准备好安装。</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>%1 is up to date</source>
        <translation>%1 已是最新版本</translation>
    </message>
    <message>
        <source>Cancel update download?</source>
        <translation>取消下载更新？</translation>
    </message>
    <message>
        <source>You can download it again later.</source>
        <translation>您可以稍后重新下载。</translation>
    </message>
    <message>
        <source>Install update?</source>
        <translation>安装更新？</translation>
    </message>
    <message>
        <source>%1 will close during installation and restart automatically afterward.</source>
        <translation>安装期间 %1 将关闭，安装完成后会自动重新启动。</translation>
    </message>
</context>
<context>
    <name>UpdateTitleBarButton</name>
    <message>
        <source>New version available. Click to download.</source>
        <translation>发现新版本，点击下载。</translation>
    </message>
    <message>
        <source>Downloading update. Click to cancel.</source>
        <translation>正在下载更新，点击可取消。</translation>
    </message>
    <message>
        <source>Update download failed. Click to retry.</source>
        <translation>更新下载失败，点击重试。</translation>
    </message>
    <message>
        <source>Update downloaded. Click to install.</source>
        <translation>更新已下载，点击安装。</translation>
    </message>
</context>
<context>
    <name>ViewerCanvasController</name>
    <message>
        <source>Returned to Orbit Default View</source>
        <translation>已返回环绕默认视角</translation>
    </message>
    <message>
        <source>Returned to Flight Default View</source>
        <translation>已返回飞行默认视角</translation>
    </message>
    <message>
        <source>Returned to Default View</source>
        <translation>已返回默认视角</translation>
    </message>
    <message>
        <source>Pitch Limit Applied</source>
        <translation>已应用俯仰角限制</translation>
    </message>
    <message>
        <source>Flight View Enabled</source>
        <translation>已启用飞行视角</translation>
    </message>
    <message>
        <source>View Adjusted to Current Mode Limits</source>
        <translation>已按当前模式限制修正姿态</translation>
    </message>
    <message>
        <source>Switched Mode and Restored Default View</source>
        <translation>已切换模式并恢复默认视角</translation>
    </message>
    <message>
        <source>Zoom Limit Reached</source>
        <translation>已达到缩放限制</translation>
    </message>
    <message>
        <source>Use %1.</source>
        <translation>使用「%1」。</translation>
    </message>
    <message>
        <source>Alt + mouse wheel</source>
        <translation>Alt + 鼠标滚轮</translation>
    </message>
    <message>
        <source>Don&apos;t Remind Me</source>
        <translation>不再提醒</translation>
    </message>
    <message>
        <source>Reminder Turned Off</source>
        <translation>提醒已关闭</translation>
    </message>
    <message>
        <source>Turn this reminder back on in %1.</source>
        <translation>可在「%1」中重新开启此提醒。</translation>
    </message>
    <message>
        <source>Settings &gt; Operation &gt; Orbit Mode &gt; Zoom</source>
        <translation>设置 &gt; 操作 &gt; 环绕模式 &gt; 缩放</translation>
    </message>
</context>
<context>
    <name>DataAdapterController</name>
    <message>
        <source>Preparing data...</source>
        <translation>正在准备数据...</translation>
    </message>
    <message>
        <source>Loading initial data...</source>
        <translation>正在加载初始数据...</translation>
    </message>
    <message>
        <source>Loading view details...</source>
        <translation>正在加载视图细节...</translation>
    </message>
    <message>
        <source>Loading data...</source>
        <translation>正在加载数据...</translation>
    </message>
    <message>
        <source>Data loading completed.</source>
        <translation>数据加载完成。</translation>
    </message>
    <message>
        <source>Data loading canceled.</source>
        <translation>数据加载已取消。</translation>
    </message>
</context>
<context>
    <name>ResourceCenterVespiraView</name>
    <message>
        <source>BELMO Raw Data</source>
        <translation>BELMO 原始数据</translation>
    </message>
    <message>
        <source>KORVA Raw Data</source>
        <translation>KORVA 原始数据</translation>
    </message>
    <message>
        <source>Image Modeling</source>
        <translation>影像建模</translation>
    </message>
    <message>
        <source>Point Cloud LAS</source>
        <translation>点云 LAS</translation>
    </message>
    <message>
        <source>Orthophoto TIF</source>
        <translation>正射影像 TIF</translation>
    </message>
    <message>
        <source>OSGB Model</source>
        <translation>OSGB 模型</translation>
    </message>
    <message>
        <source>DSM</source>
        <translation>DSM</translation>
    </message>
    <message>
        <source>OBJ Model</source>
        <translation>OBJ 模型</translation>
    </message>
    <message>
        <source>KORVA Realtime Point Cloud</source>
        <translation>KORVA 实时点云</translation>
    </message>
    <message>
        <source>KORVA Refined Point Cloud</source>
        <translation>KORVA 精细点云</translation>
    </message>
    <message>
        <source>KORVA Modeling Result</source>
        <translation>KORVA 建模成果</translation>
    </message>
    <message>
        <source>Panorama Result</source>
        <translation>全景成果</translation>
    </message>
    <message>
        <source>VARNEL</source>
        <translation>VARNEL</translation>
    </message>
    <message>
        <source>DEM</source>
        <translation>DEM</translation>
    </message>
    <message>
        <source>TOBLIN</source>
        <translation>TOBLIN</translation>
    </message>
    <message>
        <source>Vector Layer</source>
        <translation>矢量图层</translation>
    </message>
    <message>
        <source>Volume Calculation</source>
        <translation>体积计算</translation>
    </message>
    <message>
        <source>Volume Comparison</source>
        <translation>体积对比</translation>
    </message>
    <message>
        <source>Enter your username and password.</source>
        <translation>请输入用户名和密码。</translation>
    </message>
    <message>
        <source>The username or password is incorrect.</source>
        <translation>用户名或密码不正确。</translation>
    </message>
    <message>
        <source>This sign-in method is not supported.</source>
        <translation>不支持此登录方式。</translation>
    </message>
    <message>
        <source>Account information could not be loaded. Try again later.</source>
        <translation>无法加载账户信息。请稍后重试。</translation>
    </message>
    <message>
        <source>This account does not have access.</source>
        <translation>此账户没有访问权限。</translation>
    </message>
    <message>
        <source>Too many sign-in attempts. Try again later.</source>
        <translation>登录尝试次数过多。请稍后重试。</translation>
    </message>
    <message>
        <source>Sign-in was canceled. Try again.</source>
        <translation>登录已取消。请重试。</translation>
    </message>
    <message>
        <source>Sign-in timed out. Check your network and try again.</source>
        <translation>登录超时。请检查网络后重试。</translation>
    </message>
    <message>
        <source>Sign-in could not be started. Try again later.</source>
        <translation>无法开始登录。请稍后重试。</translation>
    </message>
    <message>
        <source>Network connection failed. Check your network and try again.</source>
        <translation>网络连接失败。请检查网络后重试。</translation>
    </message>
    <message>
        <source>The server response is incomplete.</source>
        <translation>服务器响应不完整。</translation>
    </message>
    <message>
        <source>The server returned an invalid response. Try again later.</source>
        <translation>服务器返回了无效的响应。请稍后重试。</translation>
    </message>
    <message>
        <source>Vespira</source>
        <translation>Vespira</translation>
    </message>
    <message>
        <source>Use your Vespira account to browse projects, data sets, and results.</source>
        <translation>使用您的 Vespira 账户浏览项目、数据集和成果。</translation>
    </message>
    <message>
        <source>Search current folder</source>
        <translation>搜索当前文件夹</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>组织</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>Data Set</source>
        <translation>数据集</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>成果</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>正在下载</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Repair and Retry...</source>
        <translation>修复并重试...</translation>
    </message>
    <message>
        <source>Current Organization</source>
        <translation>当前组织</translation>
    </message>
    <message numerus="yes">
        <source>%n Vespira organizations loaded.</source>
        <translation>
            <numerusform>已加载 %n 个 Vespira 组织。</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Vespira entries loaded.</source>
        <translation>
            <numerusform>已加载 %n 个 Vespira 条目。</numerusform>
        </translation>
    </message>
    <message>
        <source>Reset column widths</source>
        <translation>重置列宽</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Entry Type</source>
        <translation>条目类型</translation>
    </message>
    <message>
        <source>Result Types</source>
        <translation>成果类型</translation>
    </message>
    <message>
        <source>Updated</source>
        <translation>更新时间</translation>
    </message>
    <message>
        <source>Result Type</source>
        <translation>成果类型</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>格式</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Cards</source>
        <translation>卡片</translation>
    </message>
    <message>
        <source>Card view</source>
        <translation>卡片视图</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>表格</translation>
    </message>
    <message>
        <source>Table view</source>
        <translation>表格视图</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>正在登录...</translation>
    </message>
    <message>
        <source>Vespira account required.</source>
        <translation>需要 Vespira 账户。</translation>
    </message>
    <message>
        <source>No organization is available.</source>
        <translation>没有可用的组织。</translation>
    </message>
    <message>
        <source>Select a Vespira organization.</source>
        <translation>请选择一个 Vespira 组织。</translation>
    </message>
    <message>
        <source>Browse Vespira entries in the selected organization.</source>
        <translation>浏览所选组织中的 Vespira 条目。</translation>
    </message>
    <message>
        <source>Loading%1</source>
        <translation>正在加载%1</translation>
    </message>
    <message>
        <source>This account does not have an available Vespira organization.</source>
        <translation>此账户没有可用的 Vespira 组织。</translation>
    </message>
    <message>
        <source>Signing in%1</source>
        <translation>正在登录%1</translation>
    </message>
    <message>
        <source>Sign In to Browse Vespira</source>
        <translation>登录以浏览 Vespira</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>No Vespira Organization</source>
        <translation>没有 Vespira 组织</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>No Entries in This Folder</source>
        <translation>此文件夹中没有条目</translation>
    </message>
    <message>
        <source>Try another folder or refresh Vespira.</source>
        <translation>请尝试其他文件夹或刷新 Vespira。</translation>
    </message>
    <message>
        <source>No Entries Match the Current Filter</source>
        <translation>没有与当前筛选条件匹配的条目</translation>
    </message>
    <message>
        <source>Clear the search or adjust filters.</source>
        <translation>请清除搜索或调整筛选条件。</translation>
    </message>
    <message>
        <source>Clear Filters</source>
        <translation>清除筛选</translation>
    </message>
    <message>
        <source>Vespira Request Failed</source>
        <translation>Vespira 请求失败</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Sign In Again to Continue</source>
        <translation>请重新登录以继续</translation>
    </message>
    <message>
        <source>Your Vespira session has expired or needs verification.</source>
        <translation>您的 Vespira 会话已过期或需要验证。</translation>
    </message>
    <message>
        <source>Signed in, but the password could not be saved.</source>
        <translation>已登录，但无法保存密码。</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>已登录为 %1</translation>
    </message>
    <message>
        <source>Download Is Being Saved</source>
        <translation>下载正在保存</translation>
    </message>
    <message>
        <source>Please try again after it finishes.</source>
        <translation>请在完成后重试。</translation>
    </message>
    <message>
        <source>Download tasks deleted</source>
        <translation>已删除下载任务</translation>
    </message>
    <message numerus="yes">
        <source>%n task(s)</source>
        <translation>
            <numerusform>%n 个任务</numerusform>
        </translation>
    </message>
    <message>
        <source>Sign-in failed. Try again later.</source>
        <translation>登录失败。请稍后重试。</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>下载失败</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>已下载</translation>
    </message>
</context>
<context>
    <name>VespiraDownloadFailurePolicy</name>
    <message>
        <source>The extraction component could not be loaded. Repair the installation and retry.</source>
        <translation>无法加载解压组件。请修复安装后重试。</translation>
    </message>
    <message>
        <source>No data file matching the selected format was found in the downloaded content.</source>
        <translation>下载内容中未找到与所选格式匹配的数据文件。</translation>
    </message>
    <message>
        <source>The data file path is too long. Choose a shorter download folder path.</source>
        <translation>数据文件路径过长。请选择更短的下载文件夹路径。</translation>
    </message>
    <message>
        <source>Existing extracted items prevent the results from being saved. Retry to review a backup and repair plan.</source>
        <translation>已解压的现有项目导致无法保存结果。请重试以查看备份和修复方案。</translation>
    </message>
    <message>
        <source>The repair could not continue because the files or backup no longer match the confirmed plan. Existing files have been preserved. Collect the logs for diagnosis.</source>
        <translation>文件或备份与已确认的方案不再一致，修复无法继续。现有文件已保留。请收集日志以供诊断。</translation>
    </message>
    <message>
        <source>Saving still failed after 3 automatic retries. Check access to the destination, then retry. If the problem persists, collect the logs for diagnosis.</source>
        <translation>自动重试 3 次后保存仍然失败。请检查目标位置的访问权限，然后重试。如果问题仍然存在，请收集日志以供诊断。</translation>
    </message>
    <message>
        <source>The destination already contains an item with the same name. Check the existing files before retrying.</source>
        <translation>目标位置已存在同名项目。请先检查现有文件再重试。</translation>
    </message>
    <message>
        <source>This data is being prepared by another task. Wait for it to finish, then retry.</source>
        <translation>另一个任务正在准备此数据。请等待其完成后重试。</translation>
    </message>
    <message>
        <source>The archive exceeds the supported extraction limits. Contact technical support.</source>
        <translation>压缩包超出了支持的解压限制。请联系技术支持。</translation>
    </message>
    <message>
        <source>There is not enough free disk space. Free up space and retry.</source>
        <translation>磁盘可用空间不足。请释放空间后重试。</translation>
    </message>
    <message>
        <source>The downloaded file failed its integrity check. Download it again.</source>
        <translation>下载的文件未通过完整性校验。请重新下载。</translation>
    </message>
    <message>
        <source>Download Removal Failed</source>
        <translation>删除下载失败</translation>
    </message>
    <message>
        <source>Extraction Failed</source>
        <translation>解压失败</translation>
    </message>
    <message>
        <source>File Verification Failed</source>
        <translation>文件校验失败</translation>
    </message>
    <message>
        <source>Saving Results Failed</source>
        <translation>保存结果失败</translation>
    </message>
    <message>
        <source>Download Preparation Failed</source>
        <translation>下载准备失败</translation>
    </message>
    <message>
        <source>Download Failed</source>
        <translation>下载失败</translation>
    </message>
    <message>
        <source>Task Failed</source>
        <translation>任务失败</translation>
    </message>
    <message>
        <source>Sign in again, then retry the download.</source>
        <translation>请重新登录，然后重试下载。</translation>
    </message>
    <message>
        <source>The file is unavailable or access is not permitted. Refresh the list and try again.</source>
        <translation>文件不可用或无访问权限。请刷新列表后重试。</translation>
    </message>
    <message>
        <source>The downloaded file could not be read or verified. Check local file access and retry verification.</source>
        <translation>无法读取或校验已下载的文件。请检查本地文件访问权限，然后重试校验。</translation>
    </message>
    <message>
        <source>Download data could not be removed. Retry removal to complete cleanup.</source>
        <translation>无法删除下载数据。请重试删除以完成清理。</translation>
    </message>
    <message>
        <source>The file was downloaded, but extraction could not be completed. Retry or collect diagnostics if the problem persists.</source>
        <translation>文件已下载，但无法完成解压。请重试；如果问题仍然存在，请收集诊断信息。</translation>
    </message>
    <message>
        <source>The downloaded results could not be saved. Check the destination and retry.</source>
        <translation>无法保存下载的结果。请检查目标位置后重试。</translation>
    </message>
    <message>
        <source>The download could not be completed. Retry or collect diagnostics if the problem persists.</source>
        <translation>无法完成下载。请重试；如果问题仍然存在，请收集诊断信息。</translation>
    </message>
</context>
<context>
    <name>VespiraDownloadFolderNotification</name>
    <message>
        <source>Download Folder Unavailable</source>
        <translation>下载文件夹不可用</translation>
    </message>
    <message>
        <source>Open Settings</source>
        <translation>打开设置</translation>
    </message>
    <message>
        <source>Choose a Vespira download folder.</source>
        <translation>请选择 Vespira 下载文件夹。</translation>
    </message>
    <message>
        <source>The download folder is unavailable. Reconnect its storage or choose another folder in Settings.</source>
        <translation>下载文件夹不可用。请重新连接其存储设备，或在设置中选择其他文件夹。</translation>
    </message>
    <message>
        <source>Vespira cannot create the download folder. Open Settings and choose a writable folder.</source>
        <translation>Vespira 无法创建下载文件夹。请打开设置并选择一个可写的文件夹。</translation>
    </message>
    <message>
        <source>Vespira cannot write to the download folder. Open Settings and choose another folder or check folder permissions.</source>
        <translation>Vespira 无法写入下载文件夹。请打开设置并选择其他文件夹，或检查文件夹权限。</translation>
    </message>
    <message>
        <source>The download folder does not have enough free space. Open Settings and choose another folder.</source>
        <translation>下载文件夹的可用空间不足。请打开设置并选择其他文件夹。</translation>
    </message>
    <message>
        <source>Vespira cannot use the download folder. Open Settings and choose another folder.</source>
        <translation>Vespira 无法使用下载文件夹。请打开设置并选择其他文件夹。</translation>
    </message>
</context>
<context>
    <name>PrefsSheet</name>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
</context>
<context>
    <name>SettingPanel</name>
    <message>
        <source>Operation</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>性能</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>个性化</translation>
    </message>
    <message>
        <source>General</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>恢复默认值</translation>
    </message>
    <message>
        <source>Restore Current Page Defaults</source>
        <translation>恢复当前页默认值</translation>
    </message>
    <message>
        <source>Restore All Settings Defaults</source>
        <translation>恢复所有设置默认值</translation>
    </message>
    <message>
        <source>Discard changes?</source>
        <translation>放弃更改？</translation>
    </message>
    <message>
        <source>You have unapplied changes, including skybox changes. If you leave now, pending skybox imports and removals will be discarded.</source>
        <translation>您有未应用的更改，其中包括天空盒更改。如果现在离开，待处理的天空盒导入和删除将被放弃。</translation>
    </message>
    <message>
        <source>You have unapplied changes. If you leave now, these changes will be discarded.</source>
        <translation>您有未应用的更改。如果现在离开，这些更改将被放弃。</translation>
    </message>
    <message>
        <source>Keep Editing</source>
        <translation>继续编辑</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>放弃</translation>
    </message>
    <message>
        <source>Default Values Restored for All Settings</source>
        <translation>已恢复所有设置的默认值</translation>
    </message>
    <message>
        <source>Default Values Restored for Current Page</source>
        <translation>已恢复当前页的默认值</translation>
    </message>
    <message>
        <source>Language was not changed. Click %1 or %2 to take effect.</source>
        <translation>语言未更改。单击%1或%2使其生效。</translation>
    </message>
    <message>
        <source>Click %1 or %2 to take effect.</source>
        <translation>单击%1或%2使其生效。</translation>
    </message>
    <message>
        <source>Vespira</source>
        <translation>Vespira</translation>
    </message>
</context>
<context>
    <name>SettingGeneralPage</name>
    <message>
        <source>Updates</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Check for Updates Automatically</source>
        <translation>自动检查更新</translation>
    </message>
    <message>
        <source>Current Version:</source>
        <translation>当前版本：</translation>
    </message>
    <message>
        <source>Update Status:</source>
        <translation>更新状态：</translation>
    </message>
    <message>
        <source>Open Update Log Folder</source>
        <translation>打开更新日志文件夹</translation>
    </message>
    <message>
        <source>Interface Language</source>
        <translation>界面语言</translation>
    </message>
    <message>
        <source>Not configured</source>
        <translation>未配置</translation>
    </message>
    <message>
        <source>View third-party library notices, licenses, and related declaration files distributed with the product.</source>
        <translation>查看随产品分发的第三方库声明、许可证及相关声明文件。</translation>
    </message>
    <message>
        <source>Open Third-Party Notices Folder</source>
        <translation>打开第三方声明文件夹</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>正在检查</translation>
    </message>
    <message>
        <source>Ignore This Version</source>
        <translation>忽略此版本</translation>
    </message>
    <message>
        <source>Show Again</source>
        <translation>重新显示</translation>
    </message>
</context>
<context>
    <name>SettingGeneralController</name>
    <message>
        <source>Checking...</source>
        <translation>正在检查...</translation>
    </message>
    <message>
        <source>Already up to date</source>
        <translation>已是最新版本</translation>
    </message>
    <message>
        <source>Check failed</source>
        <translation>检查失败</translation>
    </message>
    <message>
        <source>Ignored version %1</source>
        <translation>已忽略版本 %1</translation>
    </message>
    <message>
        <source>New version %1 found</source>
        <translation>发现新版本 %1</translation>
    </message>
    <message>
        <source>Show Again</source>
        <translation>重新显示</translation>
    </message>
    <message>
        <source>Ignore This Version</source>
        <translation>忽略此版本</translation>
    </message>
    <message>
        <source>Language not changed</source>
        <translation>语言未更改</translation>
    </message>
    <message>
        <source>The interface language could not be switched. Your choice is kept; click Apply to try again.</source>
        <translation>无法切换界面语言。您的选择已保留，请单击“应用”重试。</translation>
    </message>
    <message>
        <source>Folder Not Found</source>
        <translation>找不到文件夹</translation>
    </message>
    <message>
        <source>The folder %1 does not exist.</source>
        <translation>文件夹 %1 不存在。</translation>
    </message>
    <message>
        <source>Cannot Open Folder</source>
        <translation>无法打开文件夹</translation>
    </message>
    <message>
        <source>No program for opening folders is set up on this computer. The folder is %1.</source>
        <translation>此计算机上未设置用于打开文件夹的程序。文件夹位于 %1。</translation>
    </message>
</context>
<context>
    <name>TarsilonSystemMonitorText</name>
    <message>
        <source>General</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Frame Rate</source>
        <translation>帧率</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>内存</translation>
    </message>
    <message>
        <source>GPU</source>
        <translation>GPU</translation>
    </message>
    <message>
        <source>Show %1</source>
        <translation>显示%1</translation>
    </message>
    <message>
        <source>Enable Process-Level Monitoring</source>
        <translation>启用进程级监控</translation>
    </message>
    <message>
        <source>System CPU Usage</source>
        <translation>系统 CPU 使用率</translation>
    </message>
    <message>
        <source>CPU Current Frequency</source>
        <translation>CPU 当前频率</translation>
    </message>
    <message>
        <source>CPU Static Details</source>
        <translation>CPU 静态信息</translation>
    </message>
    <message>
        <source>Current Process CPU Usage</source>
        <translation>当前进程 CPU 使用率</translation>
    </message>
    <message>
        <source>System Memory Usage</source>
        <translation>系统内存使用量</translation>
    </message>
    <message>
        <source>Current Process Memory Usage</source>
        <translation>当前进程内存使用量</translation>
    </message>
    <message>
        <source>GPU Usage</source>
        <translation>GPU 使用率</translation>
    </message>
    <message>
        <source>Total GPU Memory</source>
        <translation>GPU 总内存</translation>
    </message>
    <message>
        <source>Dedicated / Shared GPU Memory</source>
        <translation>专用 / 共享 GPU 内存</translation>
    </message>
    <message>
        <source>Current Process GPU Memory</source>
        <translation>当前进程 GPU 内存</translation>
    </message>
    <message>
        <source>Performance &amp; Monitoring</source>
        <translation>性能监视</translation>
    </message>
    <message>
        <source>Real-time Status</source>
        <translation>实时状态</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>型号</translation>
    </message>
    <message>
        <source>System CPU</source>
        <translation>系统 CPU</translation>
    </message>
    <message>
        <source>Current Frequency</source>
        <translation>当前频率</translation>
    </message>
    <message>
        <source>Base Frequency</source>
        <translation>基准频率</translation>
    </message>
    <message>
        <source>Cores / Logical Processors</source>
        <translation>内核数 / 逻辑处理器</translation>
    </message>
    <message>
        <source>Current Process CPU</source>
        <translation>当前进程 CPU</translation>
    </message>
    <message>
        <source>System Memory</source>
        <translation>系统内存</translation>
    </message>
    <message>
        <source>Current Process Memory</source>
        <translation>当前进程内存</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Usage</source>
        <translation>利用率</translation>
    </message>
    <message>
        <source>Dedicated GPU</source>
        <translation>专用 GPU 内存</translation>
    </message>
    <message>
        <source>Shared GPU</source>
        <translation>共享 GPU 内存</translation>
    </message>
    <message>
        <source>Current Process GPU</source>
        <translation>当前进程 GPU 内存</translation>
    </message>
    <message>
        <source>(Active)</source>
        <translation>（活动）</translation>
    </message>
</context>
<context>
    <name>AssetLobby</name>
    <message>
        <source>Preparing data...</source>
        <translation>正在准备数据...</translation>
    </message>
    <message>
        <source>Model already open</source>
        <translation>模型已打开</translation>
    </message>
    <message>
        <source>Model loaded, but the preview thumbnail could not be prepared.</source>
        <translation>模型已加载，但无法生成预览缩略图。</translation>
    </message>
    <message>
        <source>Model loaded, but the viewer state could not be finalized.</source>
        <translation>模型已加载，但无法完成查看器状态的设置。</translation>
    </message>
    <message>
        <source>Preparing preview...</source>
        <translation>正在准备预览...</translation>
    </message>
    <message>
        <source>Completing opening...</source>
        <translation>正在完成打开...</translation>
    </message>
    <message>
        <source>Opening completed.</source>
        <translation>打开完成。</translation>
    </message>
    <message>
        <source>Rendering readiness timed out. The model is available, but some view details may continue loading.</source>
        <translation>等待渲染就绪超时。模型已可用，但部分视图细节可能仍在加载。</translation>
    </message>
</context>
<context>
    <name>ResourceCenterNavigation</name>
    <message>
        <source>Home</source>
        <translation>首页</translation>
    </message>
    <message>
        <source>Vespira</source>
        <translation>Vespira</translation>
    </message>
    <message>
        <source>Download Center</source>
        <translation>下载中心</translation>
    </message>
</context>
<context>
    <name>ResourceCenterDisplayFormatter</name>
    <message>
        <source>Model</source>
        <translation>模型</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>刚刚</translation>
    </message>
    <message>
        <source>%1 minutes ago</source>
        <translation>%1 分钟前</translation>
    </message>
    <message>
        <source>Today %1</source>
        <translation>今天 %1</translation>
    </message>
    <message>
        <source>Yesterday %1</source>
        <translation>昨天 %1</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>%1 天前</translation>
    </message>
    <message>
        <source>%1 weeks ago</source>
        <translation>%1 周前</translation>
    </message>
    <message>
        <source>Opened %1</source>
        <translation>打开于 %1</translation>
    </message>
</context>
<context>
    <name>ResourceCenterCardViewModel</name>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>More</source>
        <translation>更多</translation>
    </message>
    <message>
        <source>Open in new window</source>
        <translation>在新窗口中打开</translation>
    </message>
    <message>
        <source>Open containing folder</source>
        <translation>打开所在文件夹</translation>
    </message>
    <message>
        <source>Remove from recent</source>
        <translation>从最近中移除</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Pause download</source>
        <translation>暂停下载</translation>
    </message>
    <message>
        <source>Resume download</source>
        <translation>继续下载</translation>
    </message>
    <message>
        <source>Stop download</source>
        <translation>停止下载</translation>
    </message>
    <message>
        <source>Retry download</source>
        <translation>重试下载</translation>
    </message>
    <message>
        <source>Delete download</source>
        <translation>删除下载</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>本地</translation>
    </message>
    <message>
        <source>Vespira Local</source>
        <translation>Vespira 本地</translation>
    </message>
    <message>
        <source>Missing</source>
        <translation>缺失</translation>
    </message>
    <message>
        <source>Needs Download</source>
        <translation>需要下载</translation>
    </message>
    <message>
        <source>No Permission</source>
        <translation>无权限</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>已删除</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>不可用</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>当前</translation>
    </message>
    <message>
        <source>Calculating</source>
        <translation>正在计算</translation>
    </message>
    <message>
        <source>Size unavailable</source>
        <translation>大小不可用</translation>
    </message>
</context>
<context>
    <name>CommandBarOverlay</name>
    <message>
        <source>Choose how the loaded data is rendered.</source>
        <translation>选择已加载数据的渲染方式。</translation>
    </message>
    <message>
        <source>Orbit around a target point to inspect the model.</source>
        <translation>围绕目标点环绕查看模型。</translation>
    </message>
    <message>
        <source>Fly through the model in first-person navigation.</source>
        <translation>以第一人称视角在模型中飞行浏览。</translation>
    </message>
    <message>
        <source>Press %1 to enter fullscreen.</source>
        <translation>按“%1”进入全屏。</translation>
    </message>
    <message>
        <source>Press %1 or %2 to exit fullscreen.</source>
        <translation>按“%1”或“%2”退出全屏。</translation>
    </message>
</context>
<context>
    <name>CommandBarController</name>
    <message>
        <source>Orbit</source>
        <translation>环绕</translation>
    </message>
    <message>
        <source>Fly</source>
        <translation>飞行</translation>
    </message>
</context>
<context>
    <name>ToolBarOverlay</name>
    <message>
        <source>Lock Viewport Target</source>
        <translation>锁定视口目标</translation>
    </message>
    <message>
        <source>Orbit Current Position</source>
        <translation>环绕当前位置</translation>
    </message>
    <message>
        <source>After loading data, lock the current viewport target for continuous orbit viewing.</source>
        <translation>加载数据后，可锁定当前视口目标以持续环绕查看。</translation>
    </message>
    <message>
        <source>Unlock the current viewport target. Switch to orbit mode to use it.</source>
        <translation>解锁当前视口目标。请切换到环绕模式后使用。</translation>
    </message>
    <message>
        <source>Lock the current viewport target for continuous orbit viewing. Switch to orbit mode to use it.</source>
        <translation>锁定当前视口目标以持续环绕查看。请切换到环绕模式后使用。</translation>
    </message>
    <message>
        <source>Press %1 to unlock the current viewport target.</source>
        <translation>按 %1 解锁当前视口目标。</translation>
    </message>
    <message>
        <source>Press %1 to lock the current viewport target for continuous orbit viewing.</source>
        <translation>按 %1 锁定当前视口目标以持续环绕查看。</translation>
    </message>
    <message>
        <source>Rotation and zoom already use the viewport center; locking the viewport target is not needed.</source>
        <translation>旋转和缩放已使用视口中心，无需锁定视口目标。</translation>
    </message>
    <message>
        <source>After loading data, use the current fly position as an orbit target.</source>
        <translation>加载数据后，可将当前飞行位置用作环绕目标。</translation>
    </message>
    <message>
        <source>Use the current fly position as an orbit target, then return to orbit mode.</source>
        <translation>将当前飞行位置用作环绕目标，并返回环绕模式。</translation>
    </message>
    <message>
        <source>Use a fly position as an orbit target. Switch to fly mode and move to the target position first.</source>
        <translation>将飞行位置用作环绕目标。请先切换到飞行模式并移动到目标位置。</translation>
    </message>
</context>
<context>
    <name>ToolBarController</name>
    <message>
        <source>Viewport target locking is only available in orbit mode.</source>
        <translation>视口目标锁定仅在环绕模式下可用。</translation>
    </message>
    <message>
        <source>Viewport Target Locked</source>
        <translation>视口目标已锁定</translation>
    </message>
    <message>
        <source>Viewport Target Unlocked</source>
        <translation>视口目标已解锁</translation>
    </message>
</context>
<context>
    <name>FileNameOverlayButton</name>
    <message>
        <source>Open Containing Folder</source>
        <translation>打开所在文件夹</translation>
    </message>
    <message>
        <source>Cannot Open Folder</source>
        <translation>无法打开文件夹</translation>
    </message>
    <message>
        <source>No program for opening folders is set up on this computer. The folder is %1.</source>
        <translation>此计算机上未设置用于打开文件夹的程序。文件夹位于 %1。</translation>
    </message>
</context>
<context>
    <name>NavigationGuideOverlay</name>
    <message>
        <source>Navigation Guide</source>
        <translation>导航指南</translation>
    </message>
    <message>
        <source>Panel size</source>
        <translation>面板大小</translation>
    </message>
    <message>
        <source>Orbit Mode</source>
        <translation>环绕模式</translation>
    </message>
    <message>
        <source>Fly Mode</source>
        <translation>飞行模式</translation>
    </message>
    <message>
        <source>Small (70%)</source>
        <translation>小 (70%)</translation>
    </message>
    <message>
        <source>Medium (80%)</source>
        <translation>中 (80%)</translation>
    </message>
    <message>
        <source>Large (90%)</source>
        <translation>大 (90%)</translation>
    </message>
    <message>
        <source>Unpin shortcut panel</source>
        <translation>取消固定快捷键面板</translation>
    </message>
    <message>
        <source>Pin shortcut panel</source>
        <translation>固定快捷键面板</translation>
    </message>
</context>
<context>
    <name>NavigationGuideController</name>
    <message>
        <source>Press %1 to hide the navigation guide.</source>
        <translation>按 %1 隐藏导航指南。</translation>
    </message>
    <message>
        <source>Press %1 to show the navigation guide.</source>
        <translation>按 %1 显示导航指南。</translation>
    </message>
</context>
<context>
    <name>NavigationGuideAction</name>
    <message>
        <source>Drag left button</source>
        <translation>拖动左键</translation>
    </message>
    <message>
        <source>Rotate</source>
        <translation>旋转</translation>
    </message>
    <message>
        <source>Drag right or middle button</source>
        <translation>拖动右键或中键</translation>
    </message>
    <message>
        <source>Pan</source>
        <translation>平移</translation>
    </message>
    <message>
        <source>Scroll wheel</source>
        <translation>滚动滚轮</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>缩放</translation>
    </message>
    <message>
        <source>Alt + scroll wheel</source>
        <translation>Alt + 滚动滚轮</translation>
    </message>
    <message>
        <source>Advance to pointer</source>
        <translation>向指针推进</translation>
    </message>
    <message>
        <source>Double-click left button</source>
        <translation>双击左键</translation>
    </message>
    <message>
        <source>Focus</source>
        <translation>聚焦</translation>
    </message>
    <message>
        <source>Press L</source>
        <translation>按 L</translation>
    </message>
    <message>
        <source>Lock / unlock viewport target</source>
        <translation>锁定 / 解锁视口目标</translation>
    </message>
    <message>
        <source>Ctrl + scroll wheel</source>
        <translation>Ctrl + 滚动滚轮</translation>
    </message>
    <message>
        <source>Adjust zoom sensitivity</source>
        <translation>调整缩放灵敏度</translation>
    </message>
    <message>
        <source>Press Space</source>
        <translation>按空格键</translation>
    </message>
    <message>
        <source>Return home</source>
        <translation>返回初始视角</translation>
    </message>
    <message>
        <source>W or Up: move forward</source>
        <translation>W 或 ↑：向前移动</translation>
    </message>
    <message>
        <source>S or Down: move backward</source>
        <translation>S 或 ↓：向后移动</translation>
    </message>
    <message>
        <source>A or Left: move left</source>
        <translation>A 或 ←：向左移动</translation>
    </message>
    <message>
        <source>D or Right: move right</source>
        <translation>D 或 →：向右移动</translation>
    </message>
    <message>
        <source>Move the camera</source>
        <translation>移动相机</translation>
    </message>
    <message>
        <source>Change direction</source>
        <translation>改变方向</translation>
    </message>
    <message>
        <source>Drag right button</source>
        <translation>拖动右键</translation>
    </message>
    <message>
        <source>Pan the view</source>
        <translation>平移视图</translation>
    </message>
    <message>
        <source>Q: move down / E: move up</source>
        <translation>Q：向下移动 / E：向上移动</translation>
    </message>
    <message>
        <source>Raise or lower the camera</source>
        <translation>升高或降低相机</translation>
    </message>
    <message>
        <source>Hold Shift</source>
        <translation>按住 Shift</translation>
    </message>
    <message>
        <source>Move faster</source>
        <translation>加速移动</translation>
    </message>
    <message>
        <source>Z: roll left / C: roll right</source>
        <translation>Z：向左滚转 / C：向右滚转</translation>
    </message>
    <message>
        <source>Roll the view</source>
        <translation>滚转视图</translation>
    </message>
    <message>
        <source>Adjust movement speed</source>
        <translation>调整移动速度</translation>
    </message>
    <message>
        <source>Press R</source>
        <translation>按 R</translation>
    </message>
    <message>
        <source>Reset roll</source>
        <translation>重置滚转</translation>
    </message>
    <message>
        <source>Move the camera and target toward the pointer together while keeping their distance. Useful for passing through occluding geometry.</source>
        <translation>保持相机与目标的距离，将两者一同向指针方向移动。适用于穿过遮挡的几何体。</translation>
    </message>
</context>
<context>
    <name>SystemMonitorController</name>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
</context>
<context>
    <name>ResourceCenterHomeView</name>
    <message>
        <source>A selected model is currently open. Open another model before removing it from recent.</source>
        <translation>所选模型中有一个当前已打开。请先打开其他模型，再将其从最近列表中移除。</translation>
    </message>
    <message>
        <source>Ascending</source>
        <translation>升序</translation>
    </message>
    <message>
        <source>Card view</source>
        <translation>卡片视图</translation>
    </message>
    <message>
        <source>Cards</source>
        <translation>卡片</translation>
    </message>
    <message>
        <source>Descending</source>
        <translation>降序</translation>
    </message>
    <message>
        <source>Filter by name, type, format, source, and location.</source>
        <translation>按名称、类型、格式、来源和位置筛选。</translation>
    </message>
    <message>
        <source>Largest first</source>
        <translation>从大到小</translation>
    </message>
    <message>
        <source>Loading recent models%1</source>
        <translation>正在加载最近模型%1</translation>
    </message>
    <message>
        <source>Local and Vespira models will appear here once loaded successfully.</source>
        <translation>本地和 Vespira 模型成功加载后将显示在此处。</translation>
    </message>
    <message>
        <source>Recent models could not be read. They are kept, and are read again when the viewer next starts.</source>
        <translation>无法读取最近模型。它们已保留，下次启动查看器时将再次显示。</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>本地</translation>
    </message>
    <message>
        <source>Newest first</source>
        <translation>最新优先</translation>
    </message>
    <message>
        <source>No local folder is available for this item.</source>
        <translation>此项没有可用的本地文件夹。</translation>
    </message>
    <message>
        <source>No recent models match the current search. Clear the search to show all recent models.</source>
        <translation>没有与当前搜索匹配的最近模型。清除搜索以显示所有最近模型。</translation>
    </message>
    <message>
        <source>Oldest first</source>
        <translation>最早优先</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Open containing folder</source>
        <translation>打开所在文件夹</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Recent Models</source>
        <translation>最近模型</translation>
    </message>
    <message>
        <source>Remove %1 selected models from recent</source>
        <translation>从最近列表中移除所选的 %1 个模型</translation>
    </message>
    <message>
        <source>Remove from recent</source>
        <translation>从最近列表中移除</translation>
    </message>
    <message>
        <source>Remove selected model from recent</source>
        <translation>从最近列表中移除所选模型</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Search recent models</source>
        <translation>搜索最近模型</translation>
    </message>
    <message>
        <source>See in 3D. Walk right in.</source>
        <translation>以 3D 观看，身临其境。</translation>
    </message>
    <message>
        <source>Select recent models to remove</source>
        <translation>选择要移除的最近模型</translation>
    </message>
    <message>
        <source>Smallest first</source>
        <translation>从小到大</translation>
    </message>
    <message>
        <source>Sort recent models: %1</source>
        <translation>最近模型排序：%1</translation>
    </message>
    <message>
        <source>Table view</source>
        <translation>表格视图</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>表格</translation>
    </message>
    <message>
        <source>This model is currently open. Open another model before removing it from recent.</source>
        <translation>此模型当前已打开。请先打开其他模型，再将其从最近列表中移除。</translation>
    </message>
    <message>
        <source>Vespira Local</source>
        <translation>Vespira 本地</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>格式</translation>
    </message>
    <message>
        <source>Last Opened</source>
        <translation>上次打开</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>路径</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>来源</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>Hide file drop area</source>
        <translation>隐藏文件拖放区</translation>
    </message>
    <message>
        <source>Show file drop area</source>
        <translation>显示文件拖放区</translation>
    </message>
    <message>
        <source>Reset column widths</source>
        <translation>重置列宽</translation>
    </message>
    <message>
        <source>Open in new window</source>
        <translation>在新窗口中打开</translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <translation>打开所在文件夹</translation>
    </message>
    <message>
        <source>Removed from recent</source>
        <translation>已从最近列表中移除</translation>
    </message>
    <message>
        <source>%1 models</source>
        <translation>%1 个模型</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>Cannot Open File Location</source>
        <translation>无法打开文件位置</translation>
    </message>
    <message>
        <source>The folder for %1 could not be opened.</source>
        <translation>无法打开 %1 所在的文件夹。</translation>
    </message>
    <message>
        <source>Remove from Recent Failed</source>
        <translation>从最近列表中移除失败</translation>
    </message>
    <message>
        <source>Restore to Recent Failed</source>
        <translation>恢复到最近列表失败</translation>
    </message>
    <message>
        <source>The list was reloaded.</source>
        <translation>列表已重新加载。</translation>
    </message>
    <message>
        <source>Local Data Not Found</source>
        <translation>未找到本地数据</translation>
    </message>
    <message>
        <source>File Not Found</source>
        <translation>未找到文件</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no longer available at its saved location. Choose its new location or remove this item from Recent Models.</source>
        <translation>“%1”已不在其保存的位置。请选择其新位置，或将此项从最近模型中移除。</translation>
    </message>
    <message>
        <source>The local data for &quot;%1&quot; is no longer available at its saved location. You can download it again or remove this item from Recent Models.</source>
        <translation>“%1”的本地数据已不在其保存的位置。您可以重新下载，或将此项从最近模型中移除。</translation>
    </message>
    <message>
        <source>The local data for &quot;%1&quot; is no longer available at its saved location. You can remove this item from Recent Models.</source>
        <translation>“%1”的本地数据已不在其保存的位置。您可以将此项从最近模型中移除。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Remove from Recent</source>
        <translation>从最近列表中移除</translation>
    </message>
    <message>
        <source>Choose New Location...</source>
        <translation>选择新位置...</translation>
    </message>
    <message>
        <source>Choose New Location</source>
        <translation>选择新位置</translation>
    </message>
    <message>
        <source>Download Again</source>
        <translation>重新下载</translation>
    </message>
    <message>
        <source>Download Again Unavailable</source>
        <translation>无法重新下载</translation>
    </message>
    <message>
        <source>Vespira is currently unavailable. The item remains in Recent Models.</source>
        <translation>Vespira 当前不可用。该项仍保留在最近模型中。</translation>
    </message>
    <message>
        <source>The folder is %1.</source>
        <translation>文件夹位于 %1。</translation>
    </message>
</context>
<context>
    <name>SectionPlaneStateController</name>
    <message>
        <source>Elevation Minimum Reached</source>
        <translation>已到达最低高程</translation>
    </message>
    <message>
        <source>Elevation Maximum Reached</source>
        <translation>已到达最高高程</translation>
    </message>
</context>
<context>
    <name>SpeedAdjustController</name>
    <message>
        <source>Zoom sensitivity %1</source>
        <translation>缩放灵敏度 %1</translation>
    </message>
    <message>
        <source>Keyboard fine movement speed (actual) %1 m/s</source>
        <translation>键盘精细移动速度（实际）%1 米/秒</translation>
    </message>
    <message>
        <source>Keyboard fine movement speed (adaptive) %1</source>
        <translation>键盘精细移动速度（自适应）%1</translation>
    </message>
</context>
<context>
    <name>SettingOperationPage</name>
    <message>
        <source>Controls how mouse vertical dragging changes the camera pitch. Horizontal rotation is not affected.</source>
        <translation>控制鼠标上下拖动如何改变相机俯仰。水平旋转不受影响。</translation>
    </message>
    <message>
        <source>Follows Drag Direction</source>
        <translation>跟随拖动方向</translation>
    </message>
    <message>
        <source>Uses the normal response so the drag direction and camera pitch response stay consistent.</source>
        <translation>使用常规响应，使拖动方向与相机俯仰响应保持一致。</translation>
    </message>
    <message>
        <source>Reverses Drag Direction</source>
        <translation>反转拖动方向</translation>
    </message>
    <message>
        <source>Swaps the upward and downward drag response.</source>
        <translation>交换向上和向下拖动的响应。</translation>
    </message>
    <message>
        <source>Choose how the camera moves and updates the view center after double-clicking a picked point in orbit mode.</source>
        <translation>选择在环绕模式下双击拾取点后，相机如何移动并更新视图中心。</translation>
    </message>
    <message>
        <source>View Plane Focus</source>
        <translation>视图平面聚焦</translation>
    </message>
    <message>
        <source>Moves the camera within the current view plane and uses the picked point as the new center.</source>
        <translation>在当前视图平面内移动相机，并以拾取点作为新的中心。</translation>
    </message>
    <message>
        <source>Equal Distance Focus</source>
        <translation>等距聚焦</translation>
    </message>
    <message>
        <source>Moves the camera and center together to keep the current distance and direction.</source>
        <translation>相机与中心一起移动，保持当前距离和方向。</translation>
    </message>
    <message>
        <source>Look-at Focus</source>
        <translation>注视聚焦</translation>
    </message>
    <message>
        <source>Keeps the camera position and turns toward the picked point.</source>
        <translation>保持相机位置不变，并转向拾取点。</translation>
    </message>
    <message>
        <source>Limits camera pitch so the view does not pass over the straight-up or straight-down direction and flip. Horizontal rotation is not affected.</source>
        <translation>限制相机俯仰，使视图不会越过正上方或正下方而翻转。水平旋转不受影响。</translation>
    </message>
    <message>
        <source>Fit to Scene</source>
        <translation>适应场景</translation>
    </message>
    <message>
        <source>Use Actual Speed</source>
        <translation>使用实际速度</translation>
    </message>
    <message>
        <source>Speed:</source>
        <translation>速度：</translation>
    </message>
    <message>
        <source> m/s</source>
        <translation> 米/秒</translation>
    </message>
    <message>
        <source>Min:</source>
        <translation>最小：</translation>
    </message>
    <message>
        <source>Max:</source>
        <translation>最大：</translation>
    </message>
    <message>
        <source>Show Operation Anchors</source>
        <translation>显示操作锚点</translation>
    </message>
    <message>
        <source>Operation Aids</source>
        <translation>操作辅助</translation>
    </message>
    <message>
        <source>Visual Feedback</source>
        <translation>视觉反馈</translation>
    </message>
    <message>
        <source>Shows operation anchors used by orbit and fly navigation.</source>
        <translation>显示环绕和飞行导航使用的操作锚点。</translation>
    </message>
    <message>
        <source>Limit Pitch Range</source>
        <translation>限制俯仰范围</translation>
    </message>
    <message>
        <source>Keep rotation feel consistent at any distance</source>
        <translation>在任意距离保持一致的旋转手感</translation>
    </message>
    <message>
        <source>Keep zoom feel consistent at any distance</source>
        <translation>在任意距离保持一致的缩放手感</translation>
    </message>
    <message>
        <source>Show Zoom Limit Reminder</source>
        <translation>显示缩放极限提醒</translation>
    </message>
    <message>
        <source>Orbit Mode</source>
        <translation>环绕模式</translation>
    </message>
    <message>
        <source>Rotation</source>
        <translation>旋转</translation>
    </message>
    <message>
        <source>Camera Pitch Direction</source>
        <translation>相机俯仰方向</translation>
    </message>
    <message>
        <source>Rotation Center</source>
        <translation>旋转中心</translation>
    </message>
    <message>
        <source>Choose whether rotation uses the mouse position or the viewport center.</source>
        <translation>选择旋转以鼠标位置还是视口中心为中心。</translation>
    </message>
    <message>
        <source>Mouse Point</source>
        <translation>鼠标位置</translation>
    </message>
    <message>
        <source>Viewport Center</source>
        <translation>视口中心</translation>
    </message>
    <message>
        <source>Rotation Sensitivity</source>
        <translation>旋转灵敏度</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>缩放</translation>
    </message>
    <message>
        <source>Mouse Wheel Zoom Direction</source>
        <translation>鼠标滚轮缩放方向</translation>
    </message>
    <message>
        <source>Forward Zooms In</source>
        <translation>向前滚动放大</translation>
    </message>
    <message>
        <source>Forward Zooms Out</source>
        <translation>向前滚动缩小</translation>
    </message>
    <message>
        <source>Zoom Center</source>
        <translation>缩放中心</translation>
    </message>
    <message>
        <source>Choose whether zooming uses the mouse position or the viewport center.</source>
        <translation>选择缩放以鼠标位置还是视口中心为中心。</translation>
    </message>
    <message>
        <source>Zoom Sensitivity</source>
        <translation>缩放灵敏度</translation>
    </message>
    <message>
        <source>When selected, a reminder appears when orbit zoom cannot move closer and suggests using Alt + mouse wheel to move forward. When cleared, this reminder is not shown.</source>
        <translation>选中后，当环绕缩放无法继续靠近时会显示提醒，并建议使用 Alt + 鼠标滚轮向前移动。取消选中后不显示此提醒。</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>其他</translation>
    </message>
    <message>
        <source>Double-click Focus</source>
        <translation>双击聚焦</translation>
    </message>
    <message>
        <source>Keep Height While Panning</source>
        <translation>平移时保持高度</translation>
    </message>
    <message>
        <source>Fly Mode</source>
        <translation>飞行模式</translation>
    </message>
    <message>
        <source>Pan</source>
        <translation>平移</translation>
    </message>
    <message>
        <source>When enabled, forward/backward and left/right panning keeps the current height and moves on a horizontal plane. When disabled, panning follows the camera direction and may rise or descend.</source>
        <translation>启用后，前后和左右平移会保持当前高度，在水平面上移动。禁用后，平移沿相机方向进行，可能会上升或下降。</translation>
    </message>
    <message>
        <source>Mouse Wheel Forward Direction</source>
        <translation>鼠标滚轮向前方向</translation>
    </message>
    <message>
        <source>Set whether scrolling the mouse wheel forward moves forward or backward.</source>
        <translation>设置向前滚动鼠标滚轮时是前进还是后退。</translation>
    </message>
    <message>
        <source>Wheel Forward Moves Forward</source>
        <translation>滚轮向前时前进</translation>
    </message>
    <message>
        <source>Wheel Forward Moves Backward</source>
        <translation>滚轮向前时后退</translation>
    </message>
    <message>
        <source>Acceleration Multiplier</source>
        <translation>加速倍率</translation>
    </message>
    <message>
        <source>Speed multiplier used while holding the acceleration key.</source>
        <translation>按住加速键时使用的速度倍率。</translation>
    </message>
    <message>
        <source>Keyboard Movement Speed</source>
        <translation>键盘移动速度</translation>
    </message>
    <message>
        <source>Set the fine movement speed used by WASD and arrow-key navigation. Fit to Scene adjusts speed based on current scene size; Use Actual Speed uses the specified m/s value.</source>
        <translation>设置 WASD 和方向键导航使用的精细移动速度。“适应场景”根据当前场景大小调整速度；“使用实际速度”使用指定的米/秒数值。</translation>
    </message>
    <message>
        <source>Wheel Movement Speed</source>
        <translation>滚轮移动速度</translation>
    </message>
    <message>
        <source>Set the fast movement speed used by mouse-wheel forward/backward navigation. Fit to Scene adjusts speed based on current scene size; Use Actual Speed uses the specified m/s value.</source>
        <translation>设置鼠标滚轮前进/后退导航使用的快速移动速度。“适应场景”根据当前场景大小调整速度；“使用实际速度”使用指定的米/秒数值。</translation>
    </message>
    <message>
        <source>%1 m/s</source>
        <translation>%1 米/秒</translation>
    </message>
    <message>
        <source>Invalid range</source>
        <translation>范围无效</translation>
    </message>
</context>
<context>
    <name>SettingPersonalizationController</name>
    <message>
        <source>Skybox Changes Not Applied</source>
        <translation>天空盒更改未应用</translation>
    </message>
    <message>
        <source>Some files could not be processed. Check the selected images and try again.</source>
        <translation>部分文件无法处理。请检查所选图像后重试。</translation>
    </message>
    <message>
        <source>Skybox Unavailable</source>
        <translation>天空盒不可用</translation>
    </message>
    <message>
        <source>The selected item no longer exists.</source>
        <translation>所选项目已不存在。</translation>
    </message>
    <message>
        <source>Skybox Resources Removed</source>
        <translation>已移除天空盒资源</translation>
    </message>
    <message>
        <source>Some resources were incomplete.</source>
        <translation>部分资源不完整。</translation>
    </message>
    <message>
        <source>Delete Skybox Failed</source>
        <translation>删除天空盒失败</translation>
    </message>
    <message>
        <source>Skybox Removed</source>
        <translation>已删除天空盒</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>撤销</translation>
    </message>
    <message>
        <source>Restore Skybox Failed</source>
        <translation>恢复天空盒失败</translation>
    </message>
    <message>
        <source>You can save up to %1 custom skyboxes. Delete an existing skybox before restoring this one.</source>
        <translation>最多可保存 %1 个自定义天空盒。请先删除一个现有天空盒再恢复此项。</translation>
    </message>
    <message>
        <source>Rename Skybox Failed</source>
        <translation>重命名天空盒失败</translation>
    </message>
    <message>
        <source>Please enter a name.</source>
        <translation>请输入名称。</translation>
    </message>
    <message>
        <source>An item with this name already exists.</source>
        <translation>已存在同名项目。</translation>
    </message>
    <message>
        <source>Skybox Removed with Warnings</source>
        <translation>已删除天空盒，但有警告</translation>
    </message>
    <message>
        <source>Some local files could not be deleted.</source>
        <translation>部分本地文件无法删除。</translation>
    </message>
</context>
<context>
    <name>SettingPersonalizationPage</name>
    <message>
        <source>Red</source>
        <translation>红色</translation>
    </message>
    <message>
        <source>Orange</source>
        <translation>橙色</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>黄色</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>绿色</translation>
    </message>
    <message>
        <source>Cyan</source>
        <translation>青色</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>蓝色</translation>
    </message>
    <message>
        <source>Purple</source>
        <translation>紫色</translation>
    </message>
    <message>
        <source>The selected image no longer exists.</source>
        <translation>所选图像已不存在。</translation>
    </message>
    <message>
        <source>The selected file is too large.</source>
        <translation>所选文件过大。</translation>
    </message>
    <message>
        <source>The selected file is not a supported image.</source>
        <translation>所选文件不是受支持的图像。</translation>
    </message>
    <message>
        <source>The selected image could not be read safely.</source>
        <translation>无法安全读取所选图像。</translation>
    </message>
    <message>
        <source>The selected image dimensions are not supported. Please choose a 2:1 image up to %1 megapixels.</source>
        <translation>不支持所选图像的尺寸。请选择不超过 %1 百万像素的 2:1 图像。</translation>
    </message>
    <message>
        <source>Please select a standard 2:1 panoramic image.</source>
        <translation>请选择标准的 2:1 全景图像。</translation>
    </message>
    <message>
        <source>The selected image could not be read.</source>
        <translation>无法读取所选图像。</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>主题</translation>
    </message>
    <message>
        <source>Skybox</source>
        <translation>天空盒</translation>
    </message>
    <message>
        <source>Theme Color</source>
        <translation>主题色</translation>
    </message>
    <message>
        <source>Resource Center Background</source>
        <translation>资源中心背景</translation>
    </message>
    <message>
        <source>Built-in</source>
        <translation>内置</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>自定义</translation>
    </message>
    <message>
        <source>Added items will appear here.</source>
        <translation>添加的项目将显示在此处。</translation>
    </message>
    <message>
        <source>System Material</source>
        <translation>系统材质</translation>
    </message>
    <message>
        <source>Use the Windows system material for Resource Center.</source>
        <translation>为资源中心使用 Windows 系统材质。</translation>
    </message>
    <message>
        <source>System material is not available on this system.</source>
        <translation>此系统不支持系统材质。</translation>
    </message>
    <message>
        <source>Solid Color</source>
        <translation>纯色</translation>
    </message>
    <message>
        <source>Use the standard solid Resource Center background.</source>
        <translation>使用标准的纯色资源中心背景。</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>添加...</translation>
    </message>
    <message>
        <source>Add Custom</source>
        <translation>添加自定义</translation>
    </message>
    <message>
        <source>Edit Color</source>
        <translation>编辑颜色</translation>
    </message>
    <message>
        <source>Delete Skybox</source>
        <translation>删除天空盒</translation>
    </message>
    <message>
        <source>Rename Skybox</source>
        <translation>重命名天空盒</translation>
    </message>
    <message>
        <source>Sky</source>
        <translation>天空</translation>
    </message>
    <message>
        <source>Custom Skybox Limit Reached</source>
        <translation>已达到自定义天空盒上限</translation>
    </message>
    <message>
        <source>You can save up to %1 custom skyboxes. Delete an existing skybox before adding another.</source>
        <translation>最多可保存 %1 个自定义天空盒。请先删除一个现有天空盒再添加。</translation>
    </message>
    <message>
        <source>Import Panorama Image</source>
        <translation>导入全景图像</translation>
    </message>
    <message>
        <source>Panorama Images (*.jpg *.jpeg *.png *.webp);;All Files (*.*)</source>
        <translation>全景图像 (*.jpg *.jpeg *.png *.webp);;所有文件 (*.*)</translation>
    </message>
    <message>
        <source>Panorama Import Failed</source>
        <translation>全景图导入失败</translation>
    </message>
    <message>
        <source>Custom Skybox</source>
        <translation>自定义天空盒</translation>
    </message>
</context>
<context>
    <name>SectionPlaneUiController</name>
    <message>
        <source>Disable Elevation Clipping</source>
        <translation>关闭高程裁剪</translation>
    </message>
    <message>
        <source>Enable Elevation Clipping</source>
        <translation>开启高程裁剪</translation>
    </message>
    <message>
        <source>Load data to use elevation clipping.</source>
        <translation>加载数据后即可使用高程裁剪。</translation>
    </message>
    <message>
        <source>Elevation Clipping</source>
        <translation>高程裁剪</translation>
    </message>
    <message>
        <source>Restore Elevation Clipping Panel</source>
        <translation>还原高程裁剪面板</translation>
    </message>
</context>
<context>
    <name>SectionPlaneControlFlyout</name>
    <message>
        <source>Elevation Clipping</source>
        <translation>高程裁剪</translation>
    </message>
    <message>
        <source>Minimize Panel</source>
        <translation>最小化面板</translation>
    </message>
    <message>
        <source>Elevation</source>
        <translation>高程</translation>
    </message>
    <message>
        <source>Reverse Clipping Direction</source>
        <translation>反转裁剪方向</translation>
    </message>
    <message>
        <source>Show Clipping Plane</source>
        <translation>显示裁剪面</translation>
    </message>
</context>
<context>
    <name>ResourceCenterDownloadCenterView</name>
    <message>
        <source>Copy path</source>
        <translation>复制路径</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/秒</translation>
    </message>
    <message>
        <source>Remaining %1</source>
        <translation>剩余 %1</translation>
    </message>
    <message>
        <source>Deleting</source>
        <translation>正在删除</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>已下载</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>等待中</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>正在下载</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Verifying</source>
        <translation>正在校验</translation>
    </message>
    <message>
        <source>Saving</source>
        <translation>正在保存</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>Retry Cleanup</source>
        <translation>重试清理</translation>
    </message>
    <message>
        <source>Repair and Retry...</source>
        <translation>修复并重试...</translation>
    </message>
    <message>
        <source>Retry Preparation</source>
        <translation>重试准备</translation>
    </message>
    <message>
        <source>Download Again</source>
        <translation>重新下载</translation>
    </message>
    <message>
        <source>Retry Extraction</source>
        <translation>重试解压</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Remove download record</source>
        <translation>移除下载记录</translation>
    </message>
    <message>
        <source>The storage location cannot be accessed.</source>
        <translation>无法访问存储位置。</translation>
    </message>
    <message>
        <source>Delete local data and record</source>
        <translation>删除本地数据和记录</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation>删除...</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>已完成</translation>
    </message>
    <message>
        <source>Download Center</source>
        <translation>下载中心</translation>
    </message>
    <message>
        <source>Open Download Folder</source>
        <translation>打开下载文件夹</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Refresh Downloads</source>
        <translation>刷新下载</translation>
    </message>
    <message>
        <source>Resume Selected</source>
        <translation>继续所选</translation>
    </message>
    <message>
        <source>Pause Selected</source>
        <translation>暂停所选</translation>
    </message>
    <message>
        <source>No downloads in progress</source>
        <translation>没有正在进行的下载</translation>
    </message>
    <message>
        <source>No completed downloads</source>
        <translation>没有已完成的下载</translation>
    </message>
    <message>
        <source>Search completed downloads</source>
        <translation>搜索已完成的下载</translation>
    </message>
    <message>
        <source>Search active downloads</source>
        <translation>搜索进行中的下载</translation>
    </message>
    <message>
        <source>Search by file name, result type, data format, organization, project, data set, or local path.</source>
        <translation>按文件名、成果类型、数据格式、组织、项目、数据集或本地路径搜索。</translation>
    </message>
    <message>
        <source>Search by file name, result type, data format, organization, project, data set, or download state.</source>
        <translation>按文件名、成果类型、数据格式、组织、项目、数据集或下载状态搜索。</translation>
    </message>
    <message>
        <source>Download Actions</source>
        <translation>下载操作</translation>
    </message>
    <message>
        <source>Completion Time</source>
        <translation>完成时间</translation>
    </message>
    <message>
        <source>File Size</source>
        <translation>文件大小</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>组织</translation>
    </message>
    <message>
        <source>Data Set</source>
        <translation>数据集</translation>
    </message>
    <message>
        <source>Sort completed downloads: %1</source>
        <translation>已完成下载排序：%1</translation>
    </message>
    <message>
        <source>Descending</source>
        <translation>降序</translation>
    </message>
    <message>
        <source>Ascending</source>
        <translation>升序</translation>
    </message>
    <message numerus="yes">
        <source>%n item(s)</source>
        <translation>
            <numerusform>%n 项</numerusform>
        </translation>
    </message>
    <message>
        <source>Download History Unavailable</source>
        <translation>下载历史不可用</translation>
    </message>
    <message>
        <source>Download history could not be read. Existing records have been kept.
%1</source>
        <translation>无法读取下载历史。已保留现有记录。
%1</translation>
    </message>
    <message>
        <source>Download Migration Incomplete</source>
        <translation>下载记录迁移未完成</translation>
    </message>
    <message>
        <source>Some old download records could not be migrated. Their management files have been kept. Restore access to these locations and refresh to retry.</source>
        <translation>部分旧下载记录无法迁移，其管理文件已保留。请恢复对这些位置的访问后刷新重试。</translation>
    </message>
    <message>
        <source>Downloads Are Up to Date</source>
        <translation>下载已是最新</translation>
    </message>
    <message>
        <source>Downloads Refreshed</source>
        <translation>下载已刷新</translation>
    </message>
    <message>
        <source>%1 is now available in Download Center.</source>
        <translation>%1 现已在下载中心可用。</translation>
    </message>
    <message>
        <source>%1 is no longer available locally.</source>
        <translation>%1 在本地已不可用。</translation>
    </message>
    <message numerus="yes">
        <source>%n added</source>
        <translation>
            <numerusform>新增 %n 项</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n no longer available</source>
        <translation>
            <numerusform>%n 项已不可用</numerusform>
        </translation>
    </message>
    <message>
        <source>File Removed or Moved</source>
        <translation>文件已删除或移动</translation>
    </message>
    <message>
        <source>Local Data Incomplete</source>
        <translation>本地数据不完整</translation>
    </message>
    <message>
        <source>Local Data Damaged</source>
        <translation>本地数据已损坏</translation>
    </message>
    <message>
        <source>Storage Location Unavailable</source>
        <translation>存储位置不可用</translation>
    </message>
    <message>
        <source>Temporary File Cleanup Pending</source>
        <translation>临时文件待清理</translation>
    </message>
    <message>
        <source>Previous Copy Cleanup Pending</source>
        <translation>旧副本待清理</translation>
    </message>
    <message>
        <source>Delete Failed</source>
        <translation>删除失败</translation>
    </message>
    <message>
        <source>Opening</source>
        <translation>正在打开</translation>
    </message>
    <message>
        <source>Preparing Local Data</source>
        <translation>正在准备本地数据</translation>
    </message>
    <message>
        <source>Open Preparation Failed</source>
        <translation>打开准备失败</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>正在准备</translation>
    </message>
    <message>
        <source>Remove Download Record</source>
        <translation>移除下载记录</translation>
    </message>
    <message>
        <source>Delete Local Data and Record...</source>
        <translation>删除本地数据和记录...</translation>
    </message>
    <message>
        <source>Cannot Open Download Location</source>
        <translation>无法打开下载位置</translation>
    </message>
    <message>
        <source>The download folder could not be opened.</source>
        <translation>无法打开下载文件夹。</translation>
    </message>
    <message>
        <source>Downloaded File Not Found</source>
        <translation>找不到已下载的文件</translation>
    </message>
    <message>
        <source>Download the result again to restore the local data.</source>
        <translation>请重新下载该结果以恢复本地数据。</translation>
    </message>
    <message>
        <source>Download Folder Not Found</source>
        <translation>找不到下载文件夹</translation>
    </message>
    <message>
        <source>Download the result again or choose another download folder.</source>
        <translation>请重新下载该结果或选择其他下载文件夹。</translation>
    </message>
    <message>
        <source>%1 (record only)</source>
        <translation>%1（仅记录）</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n Download(s)?</source>
        <translation>
            <numerusform>删除 %n 个下载？</numerusform>
        </translation>
    </message>
    <message>
        <source>Selected result folders and all files inside them, including files added later, will be permanently deleted along with their download records. This cannot be undone.</source>
        <translation>所选结果文件夹及其中的所有文件（包括之后添加的文件）将与其下载记录一起被永久删除。此操作无法撤消。</translation>
    </message>
    <message numerus="yes">
        <source>%n additional record(s) with missing local files will be removed.</source>
        <translation>
            <numerusform>还将移除 %n 条本地文件已缺失的记录。</numerusform>
        </translation>
    </message>
    <message>
        <source>Cloud data is not affected. Entries in Recent Models will be kept.</source>
        <translation>云端数据不受影响。“最近模型”中的条目将保留。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Delete Files and Records</source>
        <translation>删除文件和记录</translation>
    </message>
    <message>
        <source>Some Records Could Not Be Removed</source>
        <translation>部分记录无法移除</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>撤消</translation>
    </message>
    <message>
        <source>Download records removed</source>
        <translation>已移除下载记录</translation>
    </message>
    <message numerus="yes">
        <source>%n record(s)</source>
        <translation>
            <numerusform>%n 条记录</numerusform>
        </translation>
    </message>
    <message>
        <source>Undo Failed</source>
        <translation>撤消失败</translation>
    </message>
    <message>
        <source>Previous Copy Cleanup Failed</source>
        <translation>旧副本清理失败</translation>
    </message>
    <message>
        <source>The current result has been kept. These previous copies could not be removed:</source>
        <translation>当前结果已保留。以下旧副本无法移除：</translation>
    </message>
    <message>
        <source>Select paused downloads to resume</source>
        <translation>选择要继续的已暂停下载</translation>
    </message>
    <message>
        <source>No selected downloads can be resumed</source>
        <translation>所选下载均无法继续</translation>
    </message>
    <message numerus="yes">
        <source>Resume %n selected paused download</source>
        <translation>
            <numerusform>继续 %n 个所选的已暂停下载</numerusform>
        </translation>
    </message>
    <message>
        <source>Select active downloads to pause</source>
        <translation>选择要暂停的进行中下载</translation>
    </message>
    <message>
        <source>No selected downloads can be paused</source>
        <translation>所选下载均无法暂停</translation>
    </message>
    <message numerus="yes">
        <source>Pause %n selected active download</source>
        <translation>
            <numerusform>暂停 %n 个所选的进行中下载</numerusform>
        </translation>
    </message>
    <message>
        <source>Select completed downloads to delete</source>
        <translation>选择要删除的已完成下载</translation>
    </message>
    <message>
        <source>Select download tasks to delete</source>
        <translation>选择要删除的下载任务</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n selected download task</source>
        <translation>
            <numerusform>删除 %n 个所选下载任务</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Remove %n selected download record</source>
        <translation>
            <numerusform>移除 %n 条所选下载记录</numerusform>
        </translation>
    </message>
    <message>
        <source>The selected download records cannot be removed right now.</source>
        <translation>目前无法移除所选下载记录。</translation>
    </message>
    <message>
        <source>Some selected data is currently open or being opened. Cancel the open request, or open another model after opening finishes, before deleting it.</source>
        <translation>部分所选数据已打开或正在打开。请先取消打开请求，或在打开完成后打开其他模型，然后再删除。</translation>
    </message>
    <message>
        <source>A selected model is currently open. Open another model before deleting it.</source>
        <translation>某个所选模型当前已打开。请先打开其他模型，然后再删除。</translation>
    </message>
    <message>
        <source>Selected data is being opened and cannot be deleted yet.</source>
        <translation>所选数据正在打开，暂时无法删除。</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n selected download record and local data</source>
        <translation>
            <numerusform>删除 %n 条所选下载记录及其本地数据</numerusform>
        </translation>
    </message>
    <message>
        <source>The selected downloads cannot be deleted right now.</source>
        <translation>目前无法删除所选下载。</translation>
    </message>
    <message>
        <source>No active downloads match the search</source>
        <translation>没有与搜索匹配的进行中下载</translation>
    </message>
    <message>
        <source>Sign In to Vespira</source>
        <translation>登录 Vespira</translation>
    </message>
    <message>
        <source>Sign in to view and continue unfinished Vespira downloads.</source>
        <translation>登录后可查看并继续未完成的 Vespira 下载。</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>No completed downloads match the search</source>
        <translation>没有与搜索匹配的已完成下载</translation>
    </message>
    <message>
        <source>Total download speed: %1</source>
        <translation>总下载速度：%1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Download In Use</source>
        <translation>下载正在使用</translation>
    </message>
    <message>
        <source>This data is currently open or being prepared in this window. The download record and local data were kept. Open another model, then try again.</source>
        <translation>此数据当前已在本窗口中打开或正在准备。下载记录和本地数据已保留。请打开其他模型后重试。</translation>
    </message>
    <message>
        <source>Delete Download Task?</source>
        <translation>删除下载任务？</translation>
    </message>
    <message>
        <source>Delete Selected Download Tasks?</source>
        <translation>删除所选下载任务？</translation>
    </message>
    <message>
        <source>This stops the download and permanently deletes its incomplete local data. This action cannot be undone.</source>
        <translation>这将停止下载并永久删除其未完成的本地数据。此操作无法撤消。</translation>
    </message>
    <message>
        <source>This stops %1 selected downloads and permanently deletes their incomplete local data. This action cannot be undone.</source>
        <translation>这将停止 %1 个所选下载并永久删除其未完成的本地数据。此操作无法撤消。</translation>
    </message>
    <message>
        <source>Delete Tasks</source>
        <translation>删除任务</translation>
    </message>
    <message>
        <source>Some Downloads Were Kept</source>
        <translation>部分下载已保留</translation>
    </message>
    <message>
        <source>Completed or saving downloads must be deleted from the %1 tab.</source>
        <translation>已完成或正在保存的下载须在“%1”选项卡中删除。</translation>
    </message>
    <message>
        <source>Failed to take ownership of the download directory.</source>
        <translation>无法接管下载目录。</translation>
    </message>
    <message>
        <source>The downloaded Vespira data could not be deleted.</source>
        <translation>无法删除已下载的 Vespira 数据。</translation>
    </message>
    <message>
        <source>The download record and local data for &quot;%1&quot; could not be fully deleted. The download record and any local data that could not be removed were kept. The files may be in use by another program, or you may not have permission to delete them. Close other programs or check the folder permissions, then try again.</source>
        <translation>无法完全删除“%1”的下载记录和本地数据。下载记录以及无法移除的本地数据已保留。这些文件可能正被其他程序使用，或您没有删除权限。请关闭其他程序或检查文件夹权限，然后重试。</translation>
    </message>
    <message>
        <source>%1 of %2 selected downloads could not be fully deleted. Their download records and any local data that could not be removed were kept. The files may be in use by another program, or you may not have permission to delete them. Close other programs or check the folder permissions, then try again.</source>
        <translation>%2 个所选下载中有 %1 个无法完全删除。其下载记录以及无法移除的本地数据已保留。这些文件可能正被其他程序使用，或您没有删除权限。请关闭其他程序或检查文件夹权限，然后重试。</translation>
    </message>
    <message>
        <source>Local data and records deleted</source>
        <translation>已删除本地数据和记录</translation>
    </message>
    <message>
        <source>Download Cleanup Incomplete</source>
        <translation>下载清理未完成</translation>
    </message>
    <message>
        <source>Some cleanup transactions could not be recovered. Other download records remain available.
%1</source>
        <translation>部分清理事务无法恢复。其他下载记录仍可用。
%1</translation>
    </message>
    <message>
        <source>Vespira local data is incomplete. Download it again.</source>
        <translation>Vespira 本地数据不完整。请重新下载。</translation>
    </message>
    <message>
        <source>No supported 3DGS file was found in the Vespira archive.</source>
        <translation>在 Vespira 压缩包中未找到受支持的 3DGS 文件。</translation>
    </message>
    <message>
        <source>Vespira local data could not be extracted.</source>
        <translation>无法解压 Vespira 本地数据。</translation>
    </message>
    <message>
        <source>Vespira local data could not be extracted: %1</source>
        <translation>无法解压 Vespira 本地数据：%1</translation>
    </message>
    <message>
        <source>Vespira local file path is too long. Choose a shorter download folder and download it again.</source>
        <translation>Vespira 本地文件路径过长。请选择较短的下载文件夹并重新下载。</translation>
    </message>
    <message>
        <source>Vespira local data could not be prepared for opening.</source>
        <translation>无法准备 Vespira 本地数据以供打开。</translation>
    </message>
    <message>
        <source>Vespira local data could not be opened.</source>
        <translation>无法打开 Vespira 本地数据。</translation>
    </message>
    <message>
        <source>The folder is %1.</source>
        <translation>文件夹位于 %1。</translation>
    </message>
</context>
<context>
    <name>ResourceCenterDownloadItemDelegate</name>
    <message>
        <source>Organization</source>
        <translation>组织</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>Data Set</source>
        <translation>数据集</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation>删除...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Retry Delete...</source>
        <translation>重试删除...</translation>
    </message>
    <message>
        <source>Open containing folder</source>
        <translation>打开所在文件夹</translation>
    </message>
    <message>
        <source>Delete download task</source>
        <translation>删除下载任务</translation>
    </message>
    <message>
        <source>This model is currently open. Open another model before deleting it.</source>
        <translation>此模型当前已打开。请先打开其他模型，然后再删除。</translation>
    </message>
    <message>
        <source>This data is being opened. Cancel the open request, or open another model after it finishes, before deleting this data.</source>
        <translation>此数据正在打开。请先取消打开请求，或在完成后打开其他模型，然后再删除此数据。</translation>
    </message>
    <message>
        <source>Any local data that could not be removed was kept. Close other programs using these files or check the folder permissions, then try again.</source>
        <translation>无法移除的本地数据已保留。请关闭正在使用这些文件的其他程序或检查文件夹权限，然后重试。</translation>
    </message>
    <message>
        <source>Result Type</source>
        <translation>结果类型</translation>
    </message>
    <message>
        <source>Data Format</source>
        <translation>数据格式</translation>
    </message>
    <message>
        <source>Local Path</source>
        <translation>本地路径</translation>
    </message>
</context>
<context>
    <name>ResourceCenterVespiraSignInDialog</name>
    <message>
        <source>Sign In to Vespira</source>
        <translation>登录 Vespira</translation>
    </message>
    <message>
        <source>Email / Phone / Username</source>
        <translation>邮箱 / 手机号 / 用户名</translation>
    </message>
    <message>
        <source>Enter email, phone, or username</source>
        <translation>输入邮箱、手机号或用户名</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>输入密码</translation>
    </message>
    <message>
        <source>Remember Password</source>
        <translation>记住密码</translation>
    </message>
    <message>
        <source>Sign In Automatically</source>
        <translation>自动登录</translation>
    </message>
    <message>
        <source>Secure credential storage is unavailable on this device, so the password cannot be remembered.</source>
        <translation>此设备上没有可用的安全凭据存储，因此无法记住密码。</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Password Sign-In</source>
        <translation>密码登录</translation>
    </message>
    <message>
        <source>Server: %1 · %2</source>
        <translation>服务器：%1 · %2</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>正在登录...</translation>
    </message>
</context>
<context>
    <name>ResourceCenterVespiraView</name>
    <message>
        <source>Organization</source>
        <translation>组织</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>Data Set</source>
        <translation>数据集</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>成果</translation>
    </message>
    <message>
        <source>Calculating</source>
        <translation>正在计算</translation>
    </message>
    <message>
        <source>Size unavailable</source>
        <translation>大小不可用</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暂停</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>继续</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Repair and Retry...</source>
        <translation>修复并重试...</translation>
    </message>
    <message>
        <source>Review the backup plan and repair the downloaded results</source>
        <translation>查看备份方案并修复已下载的成果</translation>
    </message>
    <message>
        <source>Updated %1</source>
        <translation>更新于 %1</translation>
    </message>
    <message>
        <source>Sign in again to continue.</source>
        <translation>请重新登录后继续。</translation>
    </message>
    <message>
        <source>You do not have permission to access this Vespira resource.</source>
        <translation>您无权访问此 Vespira 资源。</translation>
    </message>
    <message>
        <source>This Vespira resource does not belong to the selected organization.</source>
        <translation>此 Vespira 资源不属于所选组织。</translation>
    </message>
    <message>
        <source>This Vespira resource has been deleted or is no longer available.</source>
        <translation>此 Vespira 资源已被删除或不再可用。</translation>
    </message>
    <message>
        <source>No Vespira organization is available for this account.</source>
        <translation>此账号没有可用的 Vespira 组织。</translation>
    </message>
    <message>
        <source>Vespira request was canceled.</source>
        <translation>Vespira 请求已取消。</translation>
    </message>
    <message>
        <source>This Vespira result cannot be downloaded.</source>
        <translation>此 Vespira 成果无法下载。</translation>
    </message>
    <message>
        <source>The selected Vespira file cannot be downloaded.</source>
        <translation>所选 Vespira 文件无法下载。</translation>
    </message>
    <message>
        <source>Vespira could not provide a download credential. Try again later.</source>
        <translation>Vespira 无法提供下载凭证，请稍后重试。</translation>
    </message>
    <message>
        <source>Vespira download verification failed. Try again.</source>
        <translation>Vespira 下载校验失败，请重试。</translation>
    </message>
    <message>
        <source>This Vespira result is being downloaded by another Tarsilon process.</source>
        <translation>另一个 Tarsilon 进程正在下载此 Vespira 成果。</translation>
    </message>
    <message>
        <source>Choose a Vespira download folder.</source>
        <translation>请选择 Vespira 下载文件夹。</translation>
    </message>
    <message>
        <source>Vespira cannot write to the download folder. Choose another folder or check folder permissions.</source>
        <translation>Vespira 无法写入下载文件夹。请选择其他文件夹或检查文件夹权限。</translation>
    </message>
    <message>
        <source>The download folder does not have enough free space. Choose another folder.</source>
        <translation>下载文件夹的可用空间不足，请选择其他文件夹。</translation>
    </message>
    <message>
        <source>Vespira local data is incomplete. Download it again.</source>
        <translation>Vespira 本地数据不完整，请重新下载。</translation>
    </message>
    <message>
        <source>Vespira local data could not be prepared for opening.</source>
        <translation>无法准备 Vespira 本地数据以供打开。</translation>
    </message>
    <message>
        <source>Vespira returned an invalid response. Try again later.</source>
        <translation>Vespira 返回了无效的响应，请稍后重试。</translation>
    </message>
    <message>
        <source>Network connection failed: %1</source>
        <translation>网络连接失败：%1</translation>
    </message>
    <message>
        <source>Vespira request failed. Try again later.</source>
        <translation>Vespira 请求失败，请稍后重试。</translation>
    </message>
    <message>
        <source>The download folder is unavailable. Reconnect its storage or choose another folder in Settings.</source>
        <translation>下载文件夹不可用。请重新连接其存储设备，或在设置中选择其他文件夹。</translation>
    </message>
    <message>
        <source>Vespira cannot create the download folder. Open Settings and choose a writable folder.</source>
        <translation>Vespira 无法创建下载文件夹。请打开设置并选择可写入的文件夹。</translation>
    </message>
    <message>
        <source>Vespira cannot write to the download folder. Open Settings and choose another folder or check folder permissions.</source>
        <translation>Vespira 无法写入下载文件夹。请打开设置选择其他文件夹，或检查文件夹权限。</translation>
    </message>
    <message>
        <source>The download folder does not have enough free space. Open Settings and choose another folder.</source>
        <translation>下载文件夹的可用空间不足。请打开设置并选择其他文件夹。</translation>
    </message>
    <message>
        <source>Vespira cannot use the download folder. Open Settings and choose another folder.</source>
        <translation>Vespira 无法使用下载文件夹。请打开设置并选择其他文件夹。</translation>
    </message>
    <message>
        <source>Different Vespira Account Required</source>
        <translation>需要其他 Vespira 账号</translation>
    </message>
    <message>
        <source>Sign in with the Vespira account that owns this recent item, then try again.</source>
        <translation>请登录拥有此最近项目的 Vespira 账号，然后重试。</translation>
    </message>
    <message>
        <source>Different Vespira Region Required</source>
        <translation>需要其他 Vespira 区域</translation>
    </message>
    <message>
        <source>Connect to the Vespira region that contains this recent item, then try again.</source>
        <translation>请连接包含此最近项目的 Vespira 区域，然后重试。</translation>
    </message>
    <message>
        <source>Saved Version Unavailable</source>
        <translation>保存的版本不可用</translation>
    </message>
    <message>
        <source>The saved version of %1 can no longer be downloaded. The item remains in Recent Models.</source>
        <translation>%1 的保存版本已无法下载。该项目仍保留在最近模型中。</translation>
    </message>
    <message>
        <source>Download Again Unavailable</source>
        <translation>无法重新下载</translation>
    </message>
    <message>
        <source>This recent item does not contain a valid Vespira download identity.</source>
        <translation>此最近项目不包含有效的 Vespira 下载标识。</translation>
    </message>
    <message>
        <source>Download Again Failed</source>
        <translation>重新下载失败</translation>
    </message>
    <message>
        <source>The Vespira item could not be downloaded again. The item remains in Recent Models.</source>
        <translation>无法重新下载该 Vespira 项目。该项目仍保留在最近模型中。</translation>
    </message>
    <message>
        <source>Download Failed</source>
        <translation>下载失败</translation>
    </message>
    <message>
        <source>Download Paused</source>
        <translation>下载已暂停</translation>
    </message>
    <message>
        <source>You can retry the download later. Delete temporary files to discard downloaded data.</source>
        <translation>您可以稍后重试下载。删除临时文件将丢弃已下载的数据。</translation>
    </message>
    <message>
        <source>You can resume the download later. Delete temporary files to discard downloaded data.</source>
        <translation>您可以稍后继续下载。删除临时文件将丢弃已下载的数据。</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>保留</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>this item</source>
        <translation>此项目</translation>
    </message>
    <message>
        <source>Preparing Vespira local data...</source>
        <translation>正在准备 Vespira 本地数据...</translation>
    </message>
    <message>
        <source>Opening Vespira local data...</source>
        <translation>正在打开 Vespira 本地数据...</translation>
    </message>
    <message>
        <source>Vespira result</source>
        <translation>Vespira 成果</translation>
    </message>
    <message>
        <source>Automatic Vespira sign-in could not be started.</source>
        <translation>无法启动 Vespira 自动登录。</translation>
    </message>
    <message>
        <source>Sign In Again</source>
        <translation>重新登录</translation>
    </message>
    <message>
        <source>Use Another Account</source>
        <translation>使用其他账号</translation>
    </message>
    <message>
        <source>Automatic Sign-In to Vespira Failed</source>
        <translation>Vespira 自动登录失败</translation>
    </message>
    <message>
        <source>View Downloads</source>
        <translation>查看下载</translation>
    </message>
    <message>
        <source>Download Started</source>
        <translation>下载已开始</translation>
    </message>
    <message>
        <source>Download Complete</source>
        <translation>下载完成</translation>
    </message>
    <message>
        <source>View in Download Center</source>
        <translation>在下载中心查看</translation>
    </message>
    <message>
        <source>Open Data</source>
        <translation>打开数据</translation>
    </message>
    <message>
        <source>Downloads Failed</source>
        <translation>下载失败</translation>
    </message>
    <message numerus="yes">
        <source>%n download task(s) failed. Check the task list for details.</source>
        <translation>
            <numerusform>%n 个下载任务失败。请在任务列表中查看详情。</numerusform>
        </translation>
    </message>
    <message>
        <source>View Failed Tasks</source>
        <translation>查看失败的任务</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>已登录为 %1</translation>
    </message>
    <message>
        <source>Replace Incomplete Local Data</source>
        <translation>替换不完整的本地数据</translation>
    </message>
    <message>
        <source>Download Vespira Result</source>
        <translation>下载 Vespira 成果</translation>
    </message>
    <message>
        <source>The existing local data for &quot;%1&quot; is incomplete. Download it again and replace the old data only after the new copy is ready?</source>
        <translation>“%1”的现有本地数据不完整。是否重新下载，并在新副本就绪后再替换旧数据？</translation>
    </message>
    <message>
        <source>Download &quot;%1&quot; to this folder?</source>
        <translation>将“%1”下载到此文件夹？</translation>
    </message>
    <message>
        <source>If the new download fails, the existing local data will be kept.</source>
        <translation>如果新的下载失败，将保留现有的本地数据。</translation>
    </message>
    <message>
        <source>You can open the result after the download finishes.</source>
        <translation>下载完成后即可打开该成果。</translation>
    </message>
    <message>
        <source>Download Folder</source>
        <translation>下载文件夹</translation>
    </message>
    <message>
        <source>Change Folder...</source>
        <translation>更改文件夹...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Download and Replace</source>
        <translation>下载并替换</translation>
    </message>
    <message>
        <source>Select Vespira Download Folder</source>
        <translation>选择 Vespira 下载文件夹</translation>
    </message>
</context>
<context>
    <name>SettingAccountController</name>
    <message>
        <source>You will need to sign in again before using Vespira resources.</source>
        <translation>您需要重新登录后才能使用 Vespira 资源。</translation>
    </message>
    <message numerus="yes">
        <source>%n Vespira download(s) are active. Signing out will pause any active transfers so they can resume after you sign in again. Files that are already being processed will continue saving.</source>
        <translation>
            <numerusform>%n 个 Vespira 下载正在进行。退出登录将暂停正在进行的传输，重新登录后可继续。正在处理的文件将继续保存。</numerusform>
        </translation>
    </message>
    <message>
        <source>Sign out of Vespira?</source>
        <translation>退出 Vespira 登录？</translation>
    </message>
    <message>
        <source>View Downloads</source>
        <translation>查看下载</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Changing to %1 will sign you out. Sign in again to use the new server.</source>
        <translation>切换到%1将退出登录。请重新登录以使用新的服务器。</translation>
    </message>
    <message numerus="yes">
        <source>Changing to %1 will sign you out and pause %n active Vespira download(s). Sign in again to use the new server.</source>
        <translation>
            <numerusform>切换到%1将退出登录并暂停 %n 个正在进行的 Vespira 下载。请重新登录以使用新的服务器。</numerusform>
        </translation>
    </message>
    <message>
        <source>Change Vespira region?</source>
        <translation>更改 Vespira 区域？</translation>
    </message>
    <message>
        <source>Change Region</source>
        <translation>更改区域</translation>
    </message>
    <message>
        <source>Choose Vespira Download Folder</source>
        <translation>选择 Vespira 下载文件夹</translation>
    </message>
</context>
<context>
    <name>SettingAccountPage</name>
    <message>
        <source>Vespira Account</source>
        <translation>Vespira 账户</translation>
    </message>
    <message>
        <source>Vespira Sign-In</source>
        <translation>Vespira 登录</translation>
    </message>
    <message>
        <source>Vespira Downloads</source>
        <translation>Vespira 下载</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>正在登录...</translation>
    </message>
    <message>
        <source>Signed in</source>
        <translation>已登录</translation>
    </message>
    <message>
        <source>Sign-in expired</source>
        <translation>登录已过期</translation>
    </message>
    <message>
        <source>Not signed in</source>
        <translation>未登录</translation>
    </message>
    <message>
        <source>Vespira Status:</source>
        <translation>Vespira 状态：</translation>
    </message>
    <message>
        <source>Account:</source>
        <translation>账户：</translation>
    </message>
    <message>
        <source>Current Organization:</source>
        <translation>当前组织：</translation>
    </message>
    <message>
        <source>Connected Region:</source>
        <translation>连接区域：</translation>
    </message>
    <message>
        <source>Connected Server:</source>
        <translation>连接服务器：</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Sign In Again</source>
        <translation>重新登录</translation>
    </message>
    <message>
        <source>Switch Account</source>
        <translation>切换账户</translation>
    </message>
    <message>
        <source>Sign Out</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>Sign In Automatically</source>
        <translation>自动登录</translation>
    </message>
    <message>
        <source>Secure credential storage is unavailable on this device.</source>
        <translation>此设备上的安全凭据存储不可用。</translation>
    </message>
    <message>
        <source>Use the saved Vespira credentials to sign in automatically.</source>
        <translation>使用已保存的 Vespira 凭据自动登录。</translation>
    </message>
    <message>
        <source>Save your password in the sign-in window to enable automatic sign-in.</source>
        <translation>在登录窗口中保存密码以启用自动登录。</translation>
    </message>
    <message>
        <source>Service Region</source>
        <translation>服务区域</translation>
    </message>
    <message>
        <source>Connection Test</source>
        <translation>连接测试</translation>
    </message>
    <message>
        <source>Download Folder</source>
        <translation>下载文件夹</translation>
    </message>
    <message>
        <source>Show Download Dialog</source>
        <translation>显示下载对话框</translation>
    </message>
    <message>
        <source>Show a confirmation dialog before starting each Vespira download.</source>
        <translation>每次开始 Vespira 下载前显示确认对话框。</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>选择...</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>重置</translation>
    </message>
    <message>
        <source>Server override: %1</source>
        <translation>服务器覆盖：%1</translation>
    </message>
    <message>
        <source>Corresponding server: %1 · %2 (fallback)</source>
        <translation>对应服务器：%1 · %2（备用）</translation>
    </message>
    <message>
        <source>Corresponding server: %1 · %2</source>
        <translation>对应服务器：%1 · %2</translation>
    </message>
    <message>
        <source>Automatic detection failed. The fallback server is being used.</source>
        <translation>自动检测失败，正在使用备用服务器。</translation>
    </message>
    <message>
        <source>Current setting:</source>
        <translation>当前设置：</translation>
    </message>
    <message>
        <source>Last checked:</source>
        <translation>上次检测：</translation>
    </message>
    <message>
        <source>Not tested yet</source>
        <translation>尚未测试</translation>
    </message>
    <message>
        <source>Fallback:</source>
        <translation>备用：</translation>
    </message>
    <message>
        <source>Recommended:</source>
        <translation>推荐：</translation>
    </message>
    <message>
        <source>Not available</source>
        <translation>不可用</translation>
    </message>
    <message>
        <source>Use This Region</source>
        <translation>使用此区域</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>测试</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>不可用</translation>
    </message>
    <message>
        <source>%1 ms</source>
        <translation>%1 毫秒</translation>
    </message>
    <message>
        <source>Checking download folder...</source>
        <translation>正在检查下载文件夹...</translation>
    </message>
    <message>
        <source>Using a custom folder.</source>
        <translation>正在使用自定义文件夹。</translation>
    </message>
    <message>
        <source>Using the default folder.</source>
        <translation>正在使用默认文件夹。</translation>
    </message>
    <message>
        <source>The folder applies to new Vespira downloads. Existing downloads are not moved.</source>
        <translation>该文件夹用于新的 Vespira 下载，现有下载不会移动。</translation>
    </message>
    <message>
        <source>Choose a Vespira download folder.</source>
        <translation>请选择 Vespira 下载文件夹。</translation>
    </message>
    <message>
        <source>This download folder is unavailable. Reconnect its storage or choose another folder.</source>
        <translation>此下载文件夹不可用。请重新连接其存储或选择其他文件夹。</translation>
    </message>
    <message>
        <source>Vespira cannot create this folder. Choose a writable folder.</source>
        <translation>Vespira 无法创建此文件夹。请选择可写入的文件夹。</translation>
    </message>
    <message>
        <source>Vespira cannot write to this folder. Choose another folder or check folder permissions.</source>
        <translation>Vespira 无法写入此文件夹。请选择其他文件夹或检查文件夹权限。</translation>
    </message>
    <message>
        <source>This folder does not have enough free space for the download.</source>
        <translation>此文件夹没有足够的可用空间进行下载。</translation>
    </message>
    <message>
        <source>Vespira cannot use this download folder.</source>
        <translation>Vespira 无法使用此下载文件夹。</translation>
    </message>
</context>
<context>
    <name>VespiraAssets</name>
    <message>
        <source> · </source>
        <translation> · </translation>
    </message>
    <message>
        <source>%1 MB/s</source>
        <translation>%1 MB/秒</translation>
    </message>
    <message>
        <source>%1 KB/s</source>
        <translation>%1 KB/秒</translation>
    </message>
    <message>
        <source>%1 h %2 min %3 s</source>
        <translation>%1 小时 %2 分 %3 秒</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>1 paused download</source>
        <translation>1 个下载已暂停</translation>
    </message>
    <message>
        <source>%1 paused downloads</source>
        <translation>%1 个下载已暂停</translation>
    </message>
    <message>
        <source>1 download</source>
        <translation>1 个下载</translation>
    </message>
    <message>
        <source>%1 downloads</source>
        <translation>%1 个下载</translation>
    </message>
    <message>
        <source>Automatic sign-in failed</source>
        <translation>自动登录失败</translation>
    </message>
    <message>
        <source>Automatic sign-in failed. Click to open Vespira sign-in.</source>
        <translation>自动登录失败。点击打开 Vespira 登录。</translation>
    </message>
    <message>
        <source>Not signed in</source>
        <translation>未登录</translation>
    </message>
    <message>
        <source>Sign in to Vespira</source>
        <translation>登录 Vespira</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>正在登录...</translation>
    </message>
    <message>
        <source>Vespira sign-in is in progress.</source>
        <translation>正在登录 Vespira。</translation>
    </message>
    <message>
        <source>Vespira Account</source>
        <translation>Vespira 账户</translation>
    </message>
    <message>
        <source>Open Vespira account settings</source>
        <translation>打开 Vespira 账户设置</translation>
    </message>
    <message>
        <source>Sign-in expired</source>
        <translation>登录已过期</translation>
    </message>
    <message>
        <source>Sign in to Vespira again</source>
        <translation>重新登录 Vespira</translation>
    </message>
</context>
<context>
    <name>VespiraDownloadStatusFlyout</name>
    <message>
        <source> · </source>
        <translation> · </translation>
    </message>
    <message>
        <source>%1 MB/s</source>
        <translation>%1 MB/秒</translation>
    </message>
    <message>
        <source>%1 KB/s</source>
        <translation>%1 KB/秒</translation>
    </message>
    <message>
        <source>%1 h %2 min %3 s</source>
        <translation>%1 小时 %2 分 %3 秒</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>Vespira result</source>
        <translation>Vespira 成果</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>准备中</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>下载中</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>已暂停</translation>
    </message>
    <message>
        <source>Verifying</source>
        <translation>校验中</translation>
    </message>
    <message>
        <source>Saving</source>
        <translation>保存中</translation>
    </message>
    <message>
        <source>Deleting</source>
        <translation>删除中</translation>
    </message>
    <message>
        <source>%1%</source>
        <translation>%1%</translation>
    </message>
    <message>
        <source>Remaining %1</source>
        <translation>剩余 %1</translation>
    </message>
    <message>
        <source>Vespira Downloads</source>
        <translation>Vespira 下载</translation>
    </message>
    <message>
        <source>View Downloads</source>
        <translation>查看下载</translation>
    </message>
    <message>
        <source>%1 more downloads</source>
        <translation>另外 %1 个下载</translation>
    </message>
    <message>
        <source>Open Downloads to view the full list</source>
        <translation>打开下载中心查看完整列表</translation>
    </message>
</context>
<context>
    <name>VespiraMaterializationProgress</name>
    <message>
        <source>Extracting · %1% · %2 / %3 extracted · %4 elapsed</source>
        <translation>正在解压 · %1% · 已解压 %2 / %3 · 已用时 %4</translation>
    </message>
    <message>
        <source>%1 · %2 elapsed</source>
        <translation>%1 · 已用时 %2</translation>
    </message>
    <message>
        <source>Verifying</source>
        <translation>正在校验</translation>
    </message>
    <message>
        <source>Preparing local data</source>
        <translation>正在准备本地数据</translation>
    </message>
    <message>
        <source>Extracting</source>
        <translation>正在解压</translation>
    </message>
    <message>
        <source>Checking extracted data</source>
        <translation>正在检查解压的数据</translation>
    </message>
    <message>
        <source>Saving results</source>
        <translation>正在保存成果</translation>
    </message>
    <message>
        <source>Recovering results</source>
        <translation>正在恢复成果</translation>
    </message>
    <message>
        <source>Cleaning up temporary files</source>
        <translation>正在清理临时文件</translation>
    </message>
</context>
<context>
    <name>VespiraMaterializationRepairDialog</name>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Repair and Retry</source>
        <translation>修复并重试</translation>
    </message>
    <message>
        <source>Repair Downloaded Results</source>
        <translation>修复已下载的成果</translation>
    </message>
    <message>
        <source>Existing items prevent the results from being saved. Move the listed items, including all their contents, to a separate backup folder and rebuild the results from the downloaded ZIP?</source>
        <translation>现有项目导致无法保存结果。是否将列出的项目（包括其中的全部内容）移动到单独的备份文件夹，并根据已下载的 ZIP 重新生成结果？</translation>
    </message>
    <message>
        <source>Result folder:
%1

Items to back up:
%2

Backup folder:
%3

The backup is kept even if repair fails. It is not deleted automatically. After checking the repaired results and any files you added, you can delete the backup folder manually to free disk space.</source>
        <translation>成果文件夹：
%1

要备份的项目：
%2

备份文件夹：
%3

即使修复失败，备份也会保留，且不会被自动删除。检查修复后的成果以及您添加的文件后，可以手动删除备份文件夹以释放磁盘空间。</translation>
    </message>
</context>
<context>
    <name>mervik::updater::CheckUpdateDialog</name>
    <message>
        <source>Check for updates</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>Updates available:</source>
        <translation>可用更新：</translation>
    </message>
    <message>
        <source>Product name</source>
        <translation>产品名称</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Installed version</source>
        <translation>已安装版本</translation>
    </message>
    <message>
        <source>Release notes:</source>
        <translation>更新说明：</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>正在检查更新...</translation>
    </message>
    <message>
        <source>Check for updates on startup</source>
        <translation>启动时检查更新</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>You are using the latest version</source>
        <translation>当前已是最新版本</translation>
    </message>
    <message>
        <source>Update and restart software now?</source>
        <translation>立即更新并重新启动软件？</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>接受</translation>
    </message>
    <message>
        <source>Cancel update</source>
        <translation>取消更新</translation>
    </message>
    <message>
        <source>Cancel the update now?</source>
        <translation>现在取消更新？</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>mervik::updater::DownloadProgressDialog</name>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>正在下载...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>mervik::updater::NewVersionAvailableDialog</name>
    <message>
        <source>New version available</source>
        <translation>发现新版本</translation>
    </message>
    <message>
        <source>A new version of the software is available.</source>
        <translation>软件有新版本可用。</translation>
    </message>
    <message>
        <source>Would you like to update now?</source>
        <translation>是否立即更新？</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>忽略</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Update and restart software now?</source>
        <translation>立即更新并重新启动软件？</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>接受</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Save the project?</source>
        <translation>是否保存项目？</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Don&apos;t save</source>
        <translation>不保存</translation>
    </message>
    <message>
        <source>Cancel update</source>
        <translation>取消更新</translation>
    </message>
    <message>
        <source>Cancel the update now?</source>
        <translation>现在取消更新？</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
</context>
<context>
    <name>mervik::updater::UpgradeError</name>
    <message>
        <source>Network error</source>
        <translation>网络错误</translation>
    </message>
    <message>
        <source>Update information parse error</source>
        <translation>更新信息解析错误</translation>
    </message>
    <message>
        <source>File operation error</source>
        <translation>文件操作错误</translation>
    </message>
    <message>
        <source>File size error</source>
        <translation>文件大小错误</translation>
    </message>
    <message>
        <source>File validation failed</source>
        <translation>文件校验失败</translation>
    </message>
    <message>
        <source>Install error</source>
        <translation>安装错误</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>未知错误</translation>
    </message>
</context>
<context>
    <name>mervik::updater::UpgradeStatus</name>
    <message>
        <source>Checking for updates...</source>
        <translation>正在检查更新...</translation>
    </message>
    <message>
        <source>Check for updates failed</source>
        <translation>检查更新失败</translation>
    </message>
    <message>
        <source>You are using the latest version</source>
        <translation>当前已是最新版本</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>正在下载...</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>下载失败</translation>
    </message>
    <message>
        <source>Validating...</source>
        <translation>正在校验...</translation>
    </message>
    <message>
        <source>Validation failed</source>
        <translation>校验失败</translation>
    </message>
</context>
</TS>
