<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>关于 tolvar</source>
        <translation>About tolvar</translation>
    </message>
    <message>
        <source>tolvar，%1 版</source>
        <translation>tolvar, version %1</translation>
    </message>
    <message>
        <source>CAN 总线与串口转换模块配置工具</source>
        <translation>CAN to serial converter setup</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>CDlg_page_1</name>
    <message>
        <source>常规</source>
        <translation>Basic</translation>
    </message>
    <message>
        <source>转换模式(&amp;M):</source>
        <translation>&amp;Mode:</translation>
    </message>
    <message>
        <source>转换方向(&amp;I):</source>
        <translation>D&amp;irection:</translation>
    </message>
    <message>
        <source>转换</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>允许CAN帧信息转发到串行帧中</source>
        <translation>Forward CAN frame info</translation>
    </message>
    <message>
        <source>允许CAN帧ID转发到串行帧中</source>
        <translation>Forward CAN frame ID</translation>
    </message>
    <message>
        <source>CAN标识符在串行帧中的位置:</source>
        <translation>Position of the CAN ID:</translation>
    </message>
    <message>
        <source>起始偏移:</source>
        <translation>Offset:</translation>
    </message>
    <message>
        <source>长度:</source>
        <translation>Len:</translation>
    </message>
    <message>
        <source>串行帧之间的时间间隔为:</source>
        <translation>Serial frame gap:</translation>
    </message>
    <message>
        <source>个字符时间</source>
        <translation>character times</translation>
    </message>
</context>
<context>
    <name>CDlg_page_2</name>
    <message>
        <source>常规</source>
        <translation>Basic</translation>
    </message>
    <message>
        <source>波特率(&amp;U):</source>
        <translation>Ba&amp;ud rate:</translation>
    </message>
    <message>
        <source>数据位(&amp;D):</source>
        <translation>&amp;Data bits:</translation>
    </message>
    <message>
        <source>奇偶校验(&amp;P):</source>
        <translation>&amp;Parity:</translation>
    </message>
    <message>
        <source>停止位(&amp;S):</source>
        <translation>&amp;Stop bits:</translation>
    </message>
    <message>
        <source>流控制(&amp;F):</source>
        <translation>&amp;Flow control:</translation>
    </message>
    <message>
        <source>bps</source>
        <translation>bps</translation>
    </message>
</context>
<context>
    <name>CDlg_page_3</name>
    <message>
        <source>常规</source>
        <translation>Basic</translation>
    </message>
    <message>
        <source>标识符</source>
        <translation>IDs</translation>
    </message>
    <message>
        <source>波特率(&amp;A):</source>
        <translation>Bit r&amp;ate:</translation>
    </message>
    <message>
        <source>标识符(&amp;T):</source>
        <translation>Forma&amp;t:</translation>
    </message>
    <message>
        <source>Kbps</source>
        <translation>kbit/s</translation>
    </message>
    <message>
        <source>BTR 0/1:</source>
        <translation>BTR 0/1:</translation>
    </message>
    <message>
        <source>(HEX)</source>
        <translation>(HEX)</translation>
    </message>
    <message>
        <source>发送标识符(&amp;I):</source>
        <translation>Transmit &amp;ID:</translation>
    </message>
    <message>
        <source>接收过滤模式(&amp;F):</source>
        <translation>&amp;Filter mode:</translation>
    </message>
    <message>
        <source>过滤验收码(&amp;C):</source>
        <translation>Acc. &amp;code:</translation>
    </message>
    <message>
        <source>过滤屏蔽码(&amp;M):</source>
        <translation>Acc. &amp;mask:</translation>
    </message>
    <message>
        <source>自定义屏蔽码</source>
        <translation>Edit mask</translation>
    </message>
</context>
<context>
    <name>CStationSetupDlg</name>
    <message>
        <source>浏览...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>生产工位设置</source>
        <translation>Production station set-up</translation>
    </message>
    <message>
        <source>配置文件</source>
        <translation>Profile</translation>
    </message>
    <message>
        <source>配置内容</source>
        <translation>Profile contents</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Ports</translation>
    </message>
    <message>
        <source>每个插入的 USB 适配器</source>
        <translation>Every USB adapter as it is plugged in</translation>
    </message>
    <message>
        <source>编号字段</source>
        <translation>Numbered field</translation>
    </message>
    <message>
        <source>起始值</source>
        <translation>Start value</translation>
    </message>
    <message>
        <source>步长</source>
        <translation>Step</translation>
    </message>
    <message>
        <source>下一个值</source>
        <translation>Next value</translation>
    </message>
    <message>
        <source>记录文件</source>
        <translation>Record file</translation>
    </message>
    <message>
        <source>状态文件</source>
        <translation>State file</translation>
    </message>
    <message>
        <source>记录文件名加 .state</source>
        <translation>the record file&apos;s name + .state</translation>
    </message>
    <message>
        <source>需要扫描标签</source>
        <translation>Labels must be scanned</translation>
    </message>
    <message>
        <source>问题</source>
        <translation>Problem</translation>
    </message>
    <message>
        <source>起始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>配置文件:</source>
        <translation>Profile:</translation>
    </message>
    <message>
        <source>选择配置文件</source>
        <translation>Choose a profile</translation>
    </message>
    <message>
        <source>配置文件 (*.json);;所有文件 (*)</source>
        <translation>Profiles (*.json);;All files (*)</translation>
    </message>
    <message>
        <source>端口:</source>
        <translation>Ports:</translation>
    </message>
    <message>
        <source>编号:</source>
        <translation>Numbering:</translation>
    </message>
    <message>
        <source>记录文件:</source>
        <translation>Record file:</translation>
    </message>
    <message>
        <source>选择记录文件</source>
        <translation>Choose the record file</translation>
    </message>
    <message>
        <source>记录 (*.jsonl);;所有文件 (*)</source>
        <translation>Records (*.jsonl);;All files (*)</translation>
    </message>
    <message>
        <source>状态文件:</source>
        <translation>State file:</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>无法读取配置文件：%1</source>
        <translation>Cannot read the profile: %1</translation>
    </message>
    <message>
        <source>配置文件有 %1 个错误，不能使用：</source>
        <translation>The profile has %1 errors and cannot be used:</translation>
    </message>
    <message>
        <source>(不编号)</source>
        <translation>(no numbering)</translation>
    </message>
    <message>
        <source>状态文件 %1：%2</source>
        <translation>State file %1: %2</translation>
    </message>
    <message>
        <source>状态文件 %1 属于另一个编号：%2</source>
        <translation>State file %1 belongs to another numbering: %2</translation>
    </message>
    <message>
        <source>下一个值：%1</source>
        <translation>Next value: %1</translation>
    </message>
    <message>
        <source>请选择至少一个端口，或每个 USB 适配器。</source>
        <translation>Choose at least one port, or every USB adapter.</translation>
    </message>
</context>
<context>
    <name>CStationTile</name>
    <message>
        <source>等待模块</source>
        <translation>Waiting for a module</translation>
    </message>
    <message>
        <source>正在写入 %1 秒</source>
        <translation>Writing, %1 s</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>Passed</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>请扫描标签</source>
        <translation>Scan the label</translation>
    </message>
    <message>
        <source>适配器已拔出</source>
        <translation>Adapter gone</translation>
    </message>
</context>
<context>
    <name>CStationWnd</name>
    <message>
        <source>生产工位</source>
        <translation>Production station</translation>
    </message>
    <message>
        <source>已写入</source>
        <translation>Provisioned</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>良率</source>
        <translation>Yield</translation>
    </message>
    <message>
        <source>每小时</source>
        <translation>Per hour</translation>
    </message>
    <message>
        <source>下一个值</source>
        <translation>Next value</translation>
    </message>
    <message>
        <source>运行时间</source>
        <translation>Running</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>值</source>
        <translation>Values</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>Label</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Outcome</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
    <message>
        <source>标签:</source>
        <translation>Label:</translation>
    </message>
    <message>
        <source>工位正在运行。停止工位并关闭窗口吗？正在写入的模块将被中断。</source>
        <translation>The station is running. Stop it and close the window? A module being written is cut off.</translation>
    </message>
    <message>
        <source>已写入 %1</source>
        <translation>Provisioned %1</translation>
    </message>
    <message>
        <source>失败 %1</source>
        <translation>Failed %1</translation>
    </message>
    <message>
        <source>良率 -</source>
        <translation>Yield -</translation>
    </message>
    <message>
        <source>良率 %1%</source>
        <translation>Yield %1%</translation>
    </message>
    <message>
        <source>每小时 -</source>
        <translation>Per hour -</translation>
    </message>
    <message>
        <source>每小时 %1</source>
        <translation>Per hour %1</translation>
    </message>
    <message>
        <source>下一个值 %1</source>
        <translation>Next value %1</translation>
    </message>
    <message>
        <source>运行时间 %1</source>
        <translation>Running %1</translation>
    </message>
</context>
<context>
    <name>Choices</name>
    <message>
        <source>透明转换</source>
        <translation>Transparent</translation>
    </message>
    <message>
        <source>透明带标识转换</source>
        <translation>Transparent with ID</translation>
    </message>
    <message>
        <source>双向</source>
        <translation>Both ways</translation>
    </message>
    <message>
        <source>仅串口 → CAN</source>
        <translation>Serial → CAN only</translation>
    </message>
    <message>
        <source>仅串口 ← CAN</source>
        <translation>Serial ← CAN only</translation>
    </message>
    <message>
        <source>无校验</source>
        <translation>None</translation>
    </message>
    <message>
        <source>奇校验</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>偶校验</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>2个停止位</source>
        <translation>2 stop bits</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>11-bit</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>29-bit</translation>
    </message>
    <message>
        <source>单滤波</source>
        <translation>Single</translation>
    </message>
    <message>
        <source>双滤波</source>
        <translation>Dual</translation>
    </message>
</context>
<context>
    <name>CtolvarDlg</name>
    <message>
        <source>串口CAN总线配置工具</source>
        <translation>Serial CAN-Bus Configuration Tool</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>串口号：</source>
        <translation>Port:</translation>
    </message>
    <message>
        <source>读出配置(&amp;R)</source>
        <translation>&amp;Read config</translation>
    </message>
    <message>
        <source>写入配置(&amp;W)</source>
        <translation>&amp;Write config</translation>
    </message>
    <message>
        <source>   转换参数   </source>
        <translation>   Conversion   </translation>
    </message>
    <message>
        <source>   串口参数   </source>
        <translation>   Serial   </translation>
    </message>
    <message>
        <source>   CAN 参数   </source>
        <translation>   CAN   </translation>
    </message>
    <message>
        <source>请选择端口</source>
        <translation>Select port</translation>
    </message>
    <message>
        <source>获取设备数据错误，请检查设备是否正确连接</source>
        <translation>Could not read the module&apos;s data. Check that the module is connected properly.</translation>
    </message>
    <message>
        <source>错误的命令，请检查设备是否正确连接</source>
        <translation>The module&apos;s reply is not a configuration. Check that the module is connected properly.</translation>
    </message>
    <message>
        <source>获取的数据CRC校验错误，请检查设备是否正确连接</source>
        <translation>The data read failed the CRC check. Check that the module is connected properly.</translation>
    </message>
    <message>
        <source>获取设备的配置数据成功完成</source>
        <translation>The module&apos;s configuration was read successfully.</translation>
    </message>
    <message>
        <source>通讯失败,请检查设备是否连接成功，检查线缆线序是否正确!</source>
        <translation>Communication failed. Check that the module is connected and that the cable is wired correctly!</translation>
    </message>
    <message>
        <source>写入配置到设备失败，请检查设备是否正确连接</source>
        <translation>Could not write the configuration to the module. Check that the module is connected properly.</translation>
    </message>
    <message>
        <source>数据写入后返回的数据不正确，请检查设备是否正确连接</source>
        <translation>The module&apos;s reply to the write is not valid. Check that the module is connected properly.</translation>
    </message>
    <message>
        <source>写入配置到设备成功完成</source>
        <translation>The configuration was written to the module successfully.</translation>
    </message>
    <message>
        <source>:/banner.png</source>
        <comment>resource path of the banner in this language</comment>
        <translation>:/banner-en.png</translation>
    </message>
    <message>
        <source>打开配置文件(&amp;O)...</source>
        <translation>&amp;Open profile...</translation>
    </message>
    <message>
        <source>保存配置文件(&amp;S)...</source>
        <translation>&amp;Save profile...</translation>
    </message>
    <message>
        <source>关于 tolvar(&amp;A)...</source>
        <translation>&amp;About tolvar...</translation>
    </message>
    <message>
        <source>tolvar 配置文件 (*.json)</source>
        <translation>tolvar profiles (*.json)</translation>
    </message>
    <message>
        <source>无法打开配置文件 %1：
%2</source>
        <translation>Cannot open the profile %1:
%2</translation>
    </message>
    <message>
        <source>……另有 %1 处错误</source>
        <translation>... and %1 more</translation>
    </message>
    <message>
        <source>文件超过 1 MiB，不是配置文件</source>
        <translation>The file is larger than 1 MiB; it is not a profile</translation>
    </message>
    <message>
        <source>无法保存配置文件 %1：
%2</source>
        <translation>Cannot save the profile %1:
%2</translation>
    </message>
    <message>
        <source>打开配置文件</source>
        <translation>Open profile</translation>
    </message>
    <message>
        <source>保存配置文件</source>
        <translation>Save profile</translation>
    </message>
    <message>
        <source>最近的配置文件</source>
        <translation>Recent profiles</translation>
    </message>
    <message>
        <source>配置已修改，尚未写入模块或保存。确定退出吗？</source>
        <translation>The configuration was changed but not written to the module or saved. Quit anyway?</translation>
    </message>
    <message>
        <source>配置文件 %1 已不存在，已从最近的配置文件中删除。</source>
        <translation>The profile %1 is gone; it was removed from the recent profiles.</translation>
    </message>
    <message>
        <source>是(&amp;Y)</source>
        <translation>&amp;Yes</translation>
    </message>
    <message>
        <source>否(&amp;N)</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>生产工位(&amp;P)...</source>
        <translation>&amp;Production station...</translation>
    </message>
    <message>
        <source>将当前配置保存为生产工位的配置文件</source>
        <translation>Save the current configuration as the production station&apos;s profile</translation>
    </message>
    <message>
        <source>无法启动生产工位。</source>
        <translation>Cannot start the production station.</translation>
    </message>
</context>
<context>
    <name>OpenFailure</name>
    <message>
        <source>设备不存在（已拔出？）</source>
        <translation>The device does not exist (unplugged?)</translation>
    </message>
    <message>
        <source>串口正被其他程序占用</source>
        <translation>The port is in use by another program</translation>
    </message>
    <message>
        <source>：%1（PID %2）</source>
        <translation>: %1 (PID %2)</translation>
    </message>
    <message>
        <source>没有打开串口的权限。请把当前用户加入 dialout 组（sudo usermod -aG dialout $USER），然后重新登录。</source>
        <translation type="vanished">No permission to open the port. Add your user to the dialout group (sudo usermod -aG dialout $USER), then log in again.</translation>
    </message>
    <message>
        <source>无法打开串口</source>
        <translation>Cannot open the port</translation>
    </message>
    <message>
        <source>
系统信息：</source>
        <translation type="vanished">
System: </translation>
    </message>
    <message>
        <source>不是串口</source>
        <translation>Not a serial port</translation>
    </message>
    <message>
        <source>没有打开串口的权限。</source>
        <translation>No permission to open the port. </translation>
    </message>
    <message>
        <source>请把当前用户加入 %1 组（sudo usermod -aG %1 $USER），然后重新登录。</source>
        <translation>Add your user to the %1 group (sudo usermod -aG %1 $USER), then log in again.</translation>
    </message>
    <message>
        <source>只有 root 可以打开它。</source>
        <translation>Only root may open it.</translation>
    </message>
    <message>
        <source>只有 root 和用户 %1 可以打开它。</source>
        <translation>Only root and user %1 may open it.</translation>
    </message>
</context>
<context>
    <name>StationWording</name>
    <message>
        <source>无法打开串口</source>
        <translation>cannot open the port</translation>
    </message>
    <message>
        <source>帧未完整发出</source>
        <translation>the frame did not go out in full</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no reply</translation>
    </message>
    <message>
        <source>应答不完整</source>
        <translation>short reply</translation>
    </message>
    <message>
        <source>应答开头不是 TOSKEV</source>
        <translation>reply does not start with TOSKEV</translation>
    </message>
    <message>
        <source>应答校验错误</source>
        <translation>bad checksum in the reply</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>模块应答的配置不同</source>
        <translation>the module replied with another configuration</translation>
    </message>
    <message>
        <source>模块太慢</source>
        <translation>module too slow</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>读回失败：%1</source>
        <translation>read back failed: %1</translation>
    </message>
    <message>
        <source>读回不同</source>
        <translation>read back differs</translation>
    </message>
    <message>
        <source>未写入记录</source>
        <translation>not on the record</translation>
    </message>
    <message>
        <source>设备不存在（已拔出？）</source>
        <translation>no such device (unplugged?)</translation>
    </message>
    <message>
        <source>串口忙</source>
        <translation>port busy</translation>
    </message>
    <message>
        <source>：被 %1 (%2) 占用</source>
        <translation>: held by %1 (%2)</translation>
    </message>
    <message>
        <source>不是串口</source>
        <translation>not a serial port</translation>
    </message>
    <message>
        <source>没有打开串口的权限</source>
        <translation>no permission</translation>
    </message>
    <message>
        <source>：</source>
        <translation>: </translation>
    </message>
    <message>
        <source>请加入 %1 组后重新登录</source>
        <translation>join the %1 group and log in again</translation>
    </message>
    <message>
        <source>只有 root 可以打开</source>
        <translation>only root may open it</translation>
    </message>
    <message>
        <source>只有 root 和用户 %1 可以打开</source>
        <translation>only root and user %1 may open it</translation>
    </message>
    <message>
        <source>空标签</source>
        <translation>empty label</translation>
    </message>
    <message>
        <source>标签已用过：%1</source>
        <translation>label already used: %1</translation>
    </message>
</context>
<context>
    <name>Wording</name>
    <message>
        <source>转换模式没有设置或设置出错</source>
        <translation>The conversion mode is not set or not valid</translation>
    </message>
    <message>
        <source>转换方向没有设置或设置出错</source>
        <translation>The conversion direction is not set or not valid</translation>
    </message>
    <message>
        <source>起始偏移没有设置或设置出错</source>
        <translation>The ID offset is not set or not valid</translation>
    </message>
    <message>
        <source>长度没有设置或设置出错</source>
        <translation>The ID length is not set or not valid</translation>
    </message>
    <message>
        <source>时间间隔没有设置或设置出错</source>
        <translation>The serial frame gap is not set or not valid</translation>
    </message>
    <message>
        <source>串口参数中波特率没有设置或设置出错</source>
        <translation>Serial settings: the baud rate is not set or not valid</translation>
    </message>
    <message>
        <source>串口参数奇偶校验没有设置或设置出错</source>
        <translation>Serial settings: the parity is not set or not valid</translation>
    </message>
    <message>
        <source>CAN参数选项卡BTR 0/1 填写不完整</source>
        <translation>CAN settings: BTR 0/1 is incomplete</translation>
    </message>
    <message>
        <source>CAN参数选项卡发送标识符项填写不完整</source>
        <translation>CAN settings: the transmit ID is incomplete</translation>
    </message>
    <message>
        <source>CAN参数选项卡过滤验收码项填写不完整</source>
        <translation>CAN settings: the acceptance code is incomplete</translation>
    </message>
    <message>
        <source>CAN参数选项卡过滤屏蔽码项填写不完整</source>
        <translation>CAN settings: the acceptance mask is incomplete</translation>
    </message>
    <message>
        <source>%1 kbit/s，采样点 %2 %，SJW %3</source>
        <translation>%1 kbit/s, sample point %2 %, SJW %3</translation>
    </message>
    <message>
        <source>，三次采样</source>
        <translation>, triple sampling</translation>
    </message>
    <message>
        <source>友情提示</source>
        <translation>Notice</translation>
    </message>
    <message>
        <source>成功提示</source>
        <translation>Success</translation>
    </message>
</context>
</TS>
