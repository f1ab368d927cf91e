<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>关于 tolvar</source>
        <translation>關於 tolvar</translation>
    </message>
    <message>
        <source>tolvar，%1 版</source>
        <translation>tolvar，%1 版</translation>
    </message>
    <message>
        <source>CAN 总线与串口转换模块配置工具</source>
        <translation>CAN 與串列埠轉換模組設定工具</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>確定</translation>
    </message>
</context>
<context>
    <name>CDlg_page_1</name>
    <message>
        <source>常规</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>转换模式(&amp;M):</source>
        <translation>轉換模式(&amp;M):</translation>
    </message>
    <message>
        <source>转换方向(&amp;I):</source>
        <translation>轉換方向(&amp;I):</translation>
    </message>
    <message>
        <source>转换</source>
        <translation>轉換</translation>
    </message>
    <message>
        <source>允许CAN帧信息转发到串行帧中</source>
        <translation>允許CAN訊框資訊轉入串列訊框</translation>
    </message>
    <message>
        <source>允许CAN帧ID转发到串行帧中</source>
        <translation>允許CAN訊框ID轉入串列訊框</translation>
    </message>
    <message>
        <source>CAN标识符在串行帧中的位置:</source>
        <translation>CAN識別碼在串列訊框的位置:</translation>
    </message>
    <message>
        <source>起始偏移:</source>
        <translation>起始偏移:</translation>
    </message>
    <message>
        <source>长度:</source>
        <translation>長度:</translation>
    </message>
    <message>
        <source>串行帧之间的时间间隔为:</source>
        <translation>串列訊框間的時間間隔:</translation>
    </message>
    <message>
        <source>个字符时间</source>
        <translation>個字元時間</translation>
    </message>
</context>
<context>
    <name>CDlg_page_2</name>
    <message>
        <source>常规</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>波特率(&amp;U):</source>
        <translation>鮑率(&amp;U):</translation>
    </message>
    <message>
        <source>数据位(&amp;D):</source>
        <translation>資料位元(&amp;D):</translation>
    </message>
    <message>
        <source>奇偶校验(&amp;P):</source>
        <translation>同位檢查(&amp;P):</translation>
    </message>
    <message>
        <source>停止位(&amp;S):</source>
        <translation>停止位元(&amp;S):</translation>
    </message>
    <message>
        <source>流控制(&amp;F):</source>
        <translation>流量控制(&amp;F):</translation>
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
        <translation>一般</translation>
    </message>
    <message>
        <source>标识符</source>
        <translation>識別碼</translation>
    </message>
    <message>
        <source>波特率(&amp;A):</source>
        <translation>鮑率(&amp;A):</translation>
    </message>
    <message>
        <source>标识符(&amp;T):</source>
        <translation>識別碼(&amp;T):</translation>
    </message>
    <message>
        <source>Kbps</source>
        <translation>Kbps</translation>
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
        <translation>傳送識別碼(&amp;I):</translation>
    </message>
    <message>
        <source>接收过滤模式(&amp;F):</source>
        <translation>接收過濾模式(&amp;F):</translation>
    </message>
    <message>
        <source>过滤验收码(&amp;C):</source>
        <translation>過濾驗收碼(&amp;C):</translation>
    </message>
    <message>
        <source>过滤屏蔽码(&amp;M):</source>
        <translation>過濾遮罩碼(&amp;M):</translation>
    </message>
    <message>
        <source>自定义屏蔽码</source>
        <translation>自訂遮罩碼</translation>
    </message>
</context>
<context>
    <name>CStationSetupDlg</name>
    <message>
        <source>浏览...</source>
        <translation>瀏覽...</translation>
    </message>
    <message>
        <source>生产工位设置</source>
        <translation>生產工作站設定</translation>
    </message>
    <message>
        <source>配置文件</source>
        <translation>設定檔</translation>
    </message>
    <message>
        <source>配置内容</source>
        <translation>設定檔內容</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>串列埠</translation>
    </message>
    <message>
        <source>每个插入的 USB 适配器</source>
        <translation>每個插入的 USB 轉接器</translation>
    </message>
    <message>
        <source>编号字段</source>
        <translation>編號欄位</translation>
    </message>
    <message>
        <source>起始值</source>
        <translation>起始值</translation>
    </message>
    <message>
        <source>步长</source>
        <translation>間隔</translation>
    </message>
    <message>
        <source>下一个值</source>
        <translation>下一個值</translation>
    </message>
    <message>
        <source>记录文件</source>
        <translation>記錄檔</translation>
    </message>
    <message>
        <source>状态文件</source>
        <translation>狀態檔</translation>
    </message>
    <message>
        <source>记录文件名加 .state</source>
        <translation>記錄檔名加 .state</translation>
    </message>
    <message>
        <source>需要扫描标签</source>
        <translation>需要掃描標籤</translation>
    </message>
    <message>
        <source>问题</source>
        <translation>問題</translation>
    </message>
    <message>
        <source>起始</source>
        <translation>起始</translation>
    </message>
    <message>
        <source>配置文件:</source>
        <translation>設定檔:</translation>
    </message>
    <message>
        <source>选择配置文件</source>
        <translation>選擇設定檔</translation>
    </message>
    <message>
        <source>配置文件 (*.json);;所有文件 (*)</source>
        <translation>設定檔 (*.json);;所有檔案 (*)</translation>
    </message>
    <message>
        <source>端口:</source>
        <translation>串列埠:</translation>
    </message>
    <message>
        <source>编号:</source>
        <translation>編號:</translation>
    </message>
    <message>
        <source>记录文件:</source>
        <translation>記錄檔:</translation>
    </message>
    <message>
        <source>选择记录文件</source>
        <translation>選擇記錄檔</translation>
    </message>
    <message>
        <source>记录 (*.jsonl);;所有文件 (*)</source>
        <translation>記錄 (*.jsonl);;所有檔案 (*)</translation>
    </message>
    <message>
        <source>状态文件:</source>
        <translation>狀態檔:</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>无法读取配置文件：%1</source>
        <translation>無法讀取設定檔：%1</translation>
    </message>
    <message>
        <source>配置文件有 %1 个错误，不能使用：</source>
        <translation>設定檔有 %1 個錯誤，無法使用：</translation>
    </message>
    <message>
        <source>(不编号)</source>
        <translation>(不編號)</translation>
    </message>
    <message>
        <source>状态文件 %1：%2</source>
        <translation>狀態檔 %1：%2</translation>
    </message>
    <message>
        <source>状态文件 %1 属于另一个编号：%2</source>
        <translation>狀態檔 %1 屬於另一個編號：%2</translation>
    </message>
    <message>
        <source>下一个值：%1</source>
        <translation>下一個值：%1</translation>
    </message>
    <message>
        <source>请选择至少一个端口，或每个 USB 适配器。</source>
        <translation>請至少選擇一個串列埠，或每個 USB 轉接器。</translation>
    </message>
</context>
<context>
    <name>CStationTile</name>
    <message>
        <source>等待模块</source>
        <translation>等待模組</translation>
    </message>
    <message>
        <source>正在写入 %1 秒</source>
        <translation>正在寫入 %1 秒</translation>
    </message>
    <message>
        <source>通过</source>
        <translation>通過</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>请扫描标签</source>
        <translation>請掃描標籤</translation>
    </message>
    <message>
        <source>适配器已拔出</source>
        <translation>轉接器已拔除</translation>
    </message>
</context>
<context>
    <name>CStationWnd</name>
    <message>
        <source>生产工位</source>
        <translation>生產工作站</translation>
    </message>
    <message>
        <source>已写入</source>
        <translation>已寫入</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>良率</source>
        <translation>良率</translation>
    </message>
    <message>
        <source>每小时</source>
        <translation>每小時</translation>
    </message>
    <message>
        <source>下一个值</source>
        <translation>下一個值</translation>
    </message>
    <message>
        <source>运行时间</source>
        <translation>執行時間</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>記錄</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>時間</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>串列埠</translation>
    </message>
    <message>
        <source>值</source>
        <translation>值</translation>
    </message>
    <message>
        <source>标签</source>
        <translation>標籤</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>結果</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>原因</translation>
    </message>
    <message>
        <source>标签:</source>
        <translation>標籤:</translation>
    </message>
    <message>
        <source>工位正在运行。停止工位并关闭窗口吗？正在写入的模块将被中断。</source>
        <translation>工作站正在執行。要停止工作站並關閉視窗嗎？正在寫入的模組將被中斷。</translation>
    </message>
    <message>
        <source>已写入 %1</source>
        <translation>已寫入 %1</translation>
    </message>
    <message>
        <source>失败 %1</source>
        <translation>失敗 %1</translation>
    </message>
    <message>
        <source>良率 -</source>
        <translation>良率 -</translation>
    </message>
    <message>
        <source>良率 %1%</source>
        <translation>良率 %1%</translation>
    </message>
    <message>
        <source>每小时 -</source>
        <translation>每小時 -</translation>
    </message>
    <message>
        <source>每小时 %1</source>
        <translation>每小時 %1</translation>
    </message>
    <message>
        <source>下一个值 %1</source>
        <translation>下一個值 %1</translation>
    </message>
    <message>
        <source>运行时间 %1</source>
        <translation>執行時間 %1</translation>
    </message>
</context>
<context>
    <name>Choices</name>
    <message>
        <source>透明转换</source>
        <translation>透明轉換</translation>
    </message>
    <message>
        <source>透明带标识转换</source>
        <translation>透明帶識別碼轉換</translation>
    </message>
    <message>
        <source>双向</source>
        <translation>雙向</translation>
    </message>
    <message>
        <source>仅串口 → CAN</source>
        <translation>僅串列埠 → CAN</translation>
    </message>
    <message>
        <source>仅串口 ← CAN</source>
        <translation>僅串列埠 ← CAN</translation>
    </message>
    <message>
        <source>无校验</source>
        <translation>無同位</translation>
    </message>
    <message>
        <source>奇校验</source>
        <translation>奇同位</translation>
    </message>
    <message>
        <source>偶校验</source>
        <translation>偶同位</translation>
    </message>
    <message>
        <source>2个停止位</source>
        <translation>2個停止位元</translation>
    </message>
    <message>
        <source>无</source>
        <translation>無</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>自訂</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>標準</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>擴充</translation>
    </message>
    <message>
        <source>单滤波</source>
        <translation>單濾波</translation>
    </message>
    <message>
        <source>双滤波</source>
        <translation>雙濾波</translation>
    </message>
</context>
<context>
    <name>CtolvarDlg</name>
    <message>
        <source>串口CAN总线配置工具</source>
        <translation>串列埠CAN匯流排設定工具</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>串口号：</source>
        <translation>串列埠：</translation>
    </message>
    <message>
        <source>读出配置(&amp;R)</source>
        <translation>讀取設定(&amp;R)</translation>
    </message>
    <message>
        <source>写入配置(&amp;W)</source>
        <translation>寫入設定(&amp;W)</translation>
    </message>
    <message>
        <source>   转换参数   </source>
        <translation>   轉換參數   </translation>
    </message>
    <message>
        <source>   串口参数   </source>
        <translation>   串列埠參數   </translation>
    </message>
    <message>
        <source>   CAN 参数   </source>
        <translation>   CAN 參數   </translation>
    </message>
    <message>
        <source>请选择端口</source>
        <translation>請選擇串列埠</translation>
    </message>
    <message>
        <source>获取设备数据错误，请检查设备是否正确连接</source>
        <translation>取得裝置資料錯誤，請檢查裝置是否正確連線</translation>
    </message>
    <message>
        <source>错误的命令，请检查设备是否正确连接</source>
        <translation>錯誤的命令，請檢查裝置是否正確連線</translation>
    </message>
    <message>
        <source>获取的数据CRC校验错误，请检查设备是否正确连接</source>
        <translation>取得的資料CRC檢查碼錯誤，請檢查裝置是否正確連線</translation>
    </message>
    <message>
        <source>获取设备的配置数据成功完成</source>
        <translation>已成功取得裝置的設定資料</translation>
    </message>
    <message>
        <source>通讯失败,请检查设备是否连接成功，检查线缆线序是否正确!</source>
        <translation>通訊失敗,請檢查裝置是否連線成功，檢查纜線線序是否正確!</translation>
    </message>
    <message>
        <source>写入配置到设备失败，请检查设备是否正确连接</source>
        <translation>寫入設定到裝置失敗，請檢查裝置是否正確連線</translation>
    </message>
    <message>
        <source>数据写入后返回的数据不正确，请检查设备是否正确连接</source>
        <translation>資料寫入後傳回的資料不正確，請檢查裝置是否正確連線</translation>
    </message>
    <message>
        <source>写入配置到设备成功完成</source>
        <translation>已成功將設定寫入裝置</translation>
    </message>
    <message>
        <source>:/banner.png</source>
        <comment>resource path of the banner in this language</comment>
        <translation>:/banner-zh_TW.png</translation>
    </message>
    <message>
        <source>打开配置文件(&amp;O)...</source>
        <translation>開啟設定檔(&amp;O)...</translation>
    </message>
    <message>
        <source>保存配置文件(&amp;S)...</source>
        <translation>儲存設定檔(&amp;S)...</translation>
    </message>
    <message>
        <source>关于 tolvar(&amp;A)...</source>
        <translation>關於 tolvar(&amp;A)...</translation>
    </message>
    <message>
        <source>tolvar 配置文件 (*.json)</source>
        <translation>tolvar 設定檔 (*.json)</translation>
    </message>
    <message>
        <source>无法打开配置文件 %1：
%2</source>
        <translation>無法開啟設定檔 %1：
%2</translation>
    </message>
    <message>
        <source>……另有 %1 处错误</source>
        <translation>……另有 %1 處錯誤</translation>
    </message>
    <message>
        <source>文件超过 1 MiB，不是配置文件</source>
        <translation>檔案超過 1 MiB，不是設定檔</translation>
    </message>
    <message>
        <source>无法保存配置文件 %1：
%2</source>
        <translation>無法儲存設定檔 %1：
%2</translation>
    </message>
    <message>
        <source>打开配置文件</source>
        <translation>開啟設定檔</translation>
    </message>
    <message>
        <source>保存配置文件</source>
        <translation>儲存設定檔</translation>
    </message>
    <message>
        <source>最近的配置文件</source>
        <translation>最近使用的設定檔</translation>
    </message>
    <message>
        <source>配置已修改，尚未写入模块或保存。确定退出吗？</source>
        <translation>設定已修改，尚未寫入模組或儲存。確定要結束嗎？</translation>
    </message>
    <message>
        <source>配置文件 %1 已不存在，已从最近的配置文件中删除。</source>
        <translation>設定檔 %1 已不存在，已從最近使用的設定檔中移除。</translation>
    </message>
    <message>
        <source>是(&amp;Y)</source>
        <translation>是(&amp;Y)</translation>
    </message>
    <message>
        <source>否(&amp;N)</source>
        <translation>否(&amp;N)</translation>
    </message>
    <message>
        <source>生产工位(&amp;P)...</source>
        <translation>生產工作站(&amp;P)...</translation>
    </message>
    <message>
        <source>将当前配置保存为生产工位的配置文件</source>
        <translation>將目前的設定儲存為生產工作站的設定檔</translation>
    </message>
    <message>
        <source>无法启动生产工位。</source>
        <translation>無法啟動生產工作站。</translation>
    </message>
</context>
<context>
    <name>OpenFailure</name>
    <message>
        <source>设备不存在（已拔出？）</source>
        <translation>裝置不存在（已拔除？）</translation>
    </message>
    <message>
        <source>串口正被其他程序占用</source>
        <translation>串列埠正被其他程式占用</translation>
    </message>
    <message>
        <source>：%1（PID %2）</source>
        <translation>：%1（PID %2）</translation>
    </message>
    <message>
        <source>无法打开串口</source>
        <translation>無法開啟串列埠</translation>
    </message>
    <message>
        <source>不是串口</source>
        <translation>不是串列埠</translation>
    </message>
    <message>
        <source>没有打开串口的权限。</source>
        <translation>沒有開啟串列埠的權限。</translation>
    </message>
    <message>
        <source>请把当前用户加入 %1 组（sudo usermod -aG %1 $USER），然后重新登录。</source>
        <translation>請將目前的使用者加入 %1 群組（sudo usermod -aG %1 $USER），然後重新登入。</translation>
    </message>
    <message>
        <source>只有 root 可以打开它。</source>
        <translation>只有 root 可以開啟它。</translation>
    </message>
    <message>
        <source>只有 root 和用户 %1 可以打开它。</source>
        <translation>只有 root 和使用者 %1 可以開啟它。</translation>
    </message>
</context>
<context>
    <name>StationWording</name>
    <message>
        <source>无法打开串口</source>
        <translation>無法開啟串列埠</translation>
    </message>
    <message>
        <source>帧未完整发出</source>
        <translation>訊框未完整送出</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>無回應</translation>
    </message>
    <message>
        <source>应答不完整</source>
        <translation>回應不完整</translation>
    </message>
    <message>
        <source>应答开头不是 TOSKEV</source>
        <translation>回應開頭不是 TOSKEV</translation>
    </message>
    <message>
        <source>应答校验错误</source>
        <translation>回應的檢查碼錯誤</translation>
    </message>
    <message>
        <source>已中断</source>
        <translation>已中斷</translation>
    </message>
    <message>
        <source>模块应答的配置不同</source>
        <translation>模組回應的設定不同</translation>
    </message>
    <message>
        <source>模块太慢</source>
        <translation>模組太慢</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>读回失败：%1</source>
        <translation>讀回失敗：%1</translation>
    </message>
    <message>
        <source>读回不同</source>
        <translation>讀回不同</translation>
    </message>
    <message>
        <source>未写入记录</source>
        <translation>未寫入記錄</translation>
    </message>
    <message>
        <source>设备不存在（已拔出？）</source>
        <translation>裝置不存在（已拔除？）</translation>
    </message>
    <message>
        <source>串口忙</source>
        <translation>串列埠忙碌</translation>
    </message>
    <message>
        <source>：被 %1 (%2) 占用</source>
        <translation>：被 %1 (%2) 佔用</translation>
    </message>
    <message>
        <source>不是串口</source>
        <translation>不是串列埠</translation>
    </message>
    <message>
        <source>没有打开串口的权限</source>
        <translation>沒有開啟串列埠的權限</translation>
    </message>
    <message>
        <source>：</source>
        <translation>：</translation>
    </message>
    <message>
        <source>请加入 %1 组后重新登录</source>
        <translation>請加入 %1 群組後重新登入</translation>
    </message>
    <message>
        <source>只有 root 可以打开</source>
        <translation>只有 root 可以開啟</translation>
    </message>
    <message>
        <source>只有 root 和用户 %1 可以打开</source>
        <translation>只有 root 和使用者 %1 可以開啟</translation>
    </message>
    <message>
        <source>空标签</source>
        <translation>空白標籤</translation>
    </message>
    <message>
        <source>标签已用过：%1</source>
        <translation>標籤已使用過：%1</translation>
    </message>
</context>
<context>
    <name>Wording</name>
    <message>
        <source>转换模式没有设置或设置出错</source>
        <translation>轉換模式未設定或設定錯誤</translation>
    </message>
    <message>
        <source>转换方向没有设置或设置出错</source>
        <translation>轉換方向未設定或設定錯誤</translation>
    </message>
    <message>
        <source>起始偏移没有设置或设置出错</source>
        <translation>起始偏移未設定或設定錯誤</translation>
    </message>
    <message>
        <source>长度没有设置或设置出错</source>
        <translation>長度未設定或設定錯誤</translation>
    </message>
    <message>
        <source>时间间隔没有设置或设置出错</source>
        <translation>時間間隔未設定或設定錯誤</translation>
    </message>
    <message>
        <source>串口参数中波特率没有设置或设置出错</source>
        <translation>串列埠參數中的鮑率未設定或設定錯誤</translation>
    </message>
    <message>
        <source>串口参数奇偶校验没有设置或设置出错</source>
        <translation>串列埠參數中的同位檢查未設定或設定錯誤</translation>
    </message>
    <message>
        <source>CAN参数选项卡BTR 0/1 填写不完整</source>
        <translation>CAN參數頁籤BTR 0/1 填寫不完整</translation>
    </message>
    <message>
        <source>CAN参数选项卡发送标识符项填写不完整</source>
        <translation>CAN參數頁籤傳送識別碼欄位填寫不完整</translation>
    </message>
    <message>
        <source>CAN参数选项卡过滤验收码项填写不完整</source>
        <translation>CAN參數頁籤過濾驗收碼欄位填寫不完整</translation>
    </message>
    <message>
        <source>CAN参数选项卡过滤屏蔽码项填写不完整</source>
        <translation>CAN參數頁籤過濾遮罩碼欄位填寫不完整</translation>
    </message>
    <message>
        <source>%1 kbit/s，采样点 %2 %，SJW %3</source>
        <translation>%1 kbit/s，取樣點 %2 %，SJW %3</translation>
    </message>
    <message>
        <source>，三次采样</source>
        <translation>，三次取樣</translation>
    </message>
    <message>
        <source>友情提示</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>成功提示</source>
        <translation>成功</translation>
    </message>
</context>
</TS>
