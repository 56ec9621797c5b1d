<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AddressCheck</name>
    <message>
        <source>Start with a register name: %1</source>
        <translation>请以寄存器名开头: %1</translation>
    </message>
</context>
<context>
    <name>ConnectionBar</name>
    <message>
        <source>Also reachable as %1, whatever the order adapters are plugged in</source>
        <translation>也可通过 %1 访问, 无论适配器以何种顺序插入</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>端口</translation>
    </message>
    <message>
        <source>Baud</source>
        <translation>波特率</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>数据位</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>校验</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止位</translation>
    </message>
    <message>
        <source>Retries</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Frame max</source>
        <translation>帧上限</translation>
    </message>
    <message>
        <source>waiting for a reply</source>
        <translation>等待应答</translation>
    </message>
    <message>
        <source>link up</source>
        <translation>连接正常</translation>
    </message>
    <message>
        <source>retrying</source>
        <translation>重试中</translation>
    </message>
    <message>
        <source>link failed</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>%1 scans/s</source>
        <translation>%1 次扫描/秒</translation>
    </message>
    <message>
        <source>retries %1</source>
        <translation>重试 %1</translation>
    </message>
    <message>
        <source>abandoned %1</source>
        <translation>放弃 %1</translation>
    </message>
    <message>
        <source>not connected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>disconnected: %1</source>
        <translation>已断开: %1</translation>
    </message>
    <message>
        <source>Built-in simulator</source>
        <translation>内置模拟器</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>A serial port, a device path, or the built-in simulated controller</source>
        <translation>串口、设备路径或内置的模拟控制器</translation>
    </message>
    <message>
        <source>no reply %1</source>
        <translation>无应答 %1</translation>
    </message>
    <message>
        <source>NAK %1</source>
        <translation>NAK %1</translation>
    </message>
    <message>
        <source>late reply %1</source>
        <translation>迟到应答 %1</translation>
    </message>
    <message>
        <source>wrong length %1</source>
        <translation>长度错 %1</translation>
    </message>
    <message>
        <source>bad sum %1</source>
        <translation>校验和错 %1</translation>
    </message>
    <message>
        <source>scans %1 of %2 passes</source>
        <translation>扫描 %1 / 轮询 %2 次</translation>
    </message>
    <message>
        <source>loss %1%</source>
        <translation>丢失 %1%</translation>
    </message>
    <message>
        <source>response min %1 · avg %2 · max %3 ms</source>
        <translation>响应 最小 %1 · 平均 %2 · 最大 %3 毫秒</translation>
    </message>
    <message>
        <source>Poll every</source>
        <translation>轮询间隔</translation>
    </message>
    <message>
        <source>Timeout</source>
        <translation>超时</translation>
    </message>
    <message>
        <source>Margin</source>
        <translation>余量</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> 毫秒</translation>
    </message>
    <message>
        <source>no pause</source>
        <translation>不停顿</translation>
    </message>
    <message>
        <source>adaptive</source>
        <translation>自适应</translation>
    </message>
    <message>
        <source>The pause after each pass over the variables; writes go out at once</source>
        <translation>每轮读完所有变量后的停顿; 写入立即发出</translation>
    </message>
    <message>
        <source>How long to wait for a reply: adaptive follows the controller, or a fixed wait in milliseconds</source>
        <translation>等待回复的时间: 自适应跟随控制器, 或固定的毫秒数</translation>
    </message>
    <message>
        <source>The least wait beyond a reply&#x27;s time on the wire; the adaptive timeout never goes below it</source>
        <translation>在回复传输时间之外至少等待的时间; 自适应超时不低于此值</translation>
    </message>
</context>
<context>
    <name>PanelSettings</name>
    <message>
        <source>&quot;%1&quot; must be a whole number from %2 to %3</source>
        <translation>&quot;%1&quot; 必须是 %2 到 %3 之间的整数</translation>
    </message>
    <message>
        <source>&quot;port&quot; must be a text (empty for the built-in simulator)</source>
        <translation>&quot;port&quot; 必须是文本 (内置模拟器为空)</translation>
    </message>
    <message>
        <source>&quot;parity&quot; must be &quot;N&quot;, &quot;E&quot; or &quot;O&quot;</source>
        <translation>&quot;parity&quot; 必须是 &quot;N&quot;、&quot;E&quot; 或 &quot;O&quot;</translation>
    </message>
    <message>
        <source>&quot;variables&quot; must be a list of addresses</source>
        <translation>&quot;variables&quot; 必须是地址列表</translation>
    </message>
    <message>
        <source>variable &quot;%1&quot;: %2</source>
        <translation>变量 &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>variable &quot;%1&quot; is listed twice</source>
        <translation>变量 &quot;%1&quot; 重复出现</translation>
    </message>
    <message>
        <source>not a JSON file: %1 at byte %2</source>
        <translation>不是 JSON 文件: %1, 位于第 %2 字节</translation>
    </message>
    <message>
        <source>not a kzm-panel file of version %1</source>
        <translation>不是第 %1 版的 kzm-panel 文件</translation>
    </message>
    <message>
        <source>&quot;connection&quot; is missing</source>
        <translation>缺少 &quot;connection&quot;</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>无法写入 %1: %2</translation>
    </message>
    <message>
        <source>cannot read %1: %2</source>
        <translation>无法读取 %1: %2</translation>
    </message>
    <message>
        <source>%1 is too large for a panel file</source>
        <translation>%1 太大, 不是面板文件</translation>
    </message>
    <message>
        <source>&quot;%1&quot; must be &quot;%2&quot; or &quot;%3&quot;</source>
        <translation>&quot;%1&quot; 必须是 &quot;%2&quot; 或 &quot;%3&quot;</translation>
    </message>
</context>
<context>
    <name>PanelWindow</name>
    <message>
        <source>disconnected</source>
        <translation>已断开</translation>
    </message>
    <message>
        <source>Not connected: nothing was written</source>
        <translation>未连接: 没有写入任何数据</translation>
    </message>
    <message>
        <source>kzm-panel</source>
        <translation>kzm-panel</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Open settings...</source>
        <translation>打开设置(&amp;O)...</translation>
    </message>
    <message>
        <source>&amp;Save settings...</source>
        <translation>保存设置(&amp;S)...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>退出(&amp;Q)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>视图(&amp;V)</translation>
    </message>
    <message>
        <source>&amp;Hexadecimal values</source>
        <translation>十六进制显示(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>Trace: every request and reply, with the kind of each failure</source>
        <translation>跟踪: 每个请求和应答, 以及每次失败的类型</translation>
    </message>
    <message>
        <source>connecting...</source>
        <translation>正在连接...</translation>
    </message>
    <message>
        <source>disconnecting...</source>
        <translation>正在断开...</translation>
    </message>
    <message>
        <source>Cannot connect: %1</source>
        <translation>无法连接: %1</translation>
    </message>
    <message>
        <source>Saved %1</source>
        <translation>已保存 %1</translation>
    </message>
    <message>
        <source>Loaded %1; the connection settings apply from the next connect</source>
        <translation>已载入 %1; 连接设置在下次连接时生效</translation>
    </message>
    <message>
        <source>Loaded %1</source>
        <translation>已载入 %1</translation>
    </message>
    <message>
        <source>Save settings</source>
        <translation>保存设置</translation>
    </message>
    <message>
        <source>Panel files (*.json)</source>
        <translation>面板文件 (*.json)</translation>
    </message>
    <message>
        <source>Open settings</source>
        <translation>打开设置</translation>
    </message>
    <message>
        <source>&amp;Unsigned values</source>
        <translation>无符号显示(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Signed values</source>
        <translation>有符号显示(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Log to CSV file...</source>
        <translation>记录到 CSV 文件(&amp;L)...</translation>
    </message>
    <message>
        <source>32-bit values &amp;low word first</source>
        <translation>32 位值低字在前(&amp;L)</translation>
    </message>
    <message>
        <source>32-bit values hi&amp;gh word first</source>
        <translation>32 位值高字在前(&amp;G)</translation>
    </message>
    <message>
        <source>Logging to %1</source>
        <translation>正在记录到 %1</translation>
    </message>
    <message>
        <source>Log %1 closed</source>
        <translation>记录 %1 已关闭</translation>
    </message>
    <message>
        <source>Log to CSV file</source>
        <translation>记录到 CSV 文件</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV 文件 (*.csv)</translation>
    </message>
    <message>
        <source>Qt&#x27;s translations (qtbase_zh_CN.qm) not found; its buttons and dialogs stay in English</source>
        <translation>未找到 Qt 的翻译 (qtbase_zh_CN.qm); 其按钮和对话框仍为英文</translation>
    </message>
</context>
<context>
    <name>TrendChart</name>
    <message>
        <source>last %1 minutes</source>
        <translation>最近 %1 分钟</translation>
    </message>
    <message>
        <source>last %1 s</source>
        <translation>最近 %1 秒</translation>
    </message>
    <message>
        <source>Trend of the selected rows, %1</source>
        <translation>所选行的趋势, %1</translation>
    </message>
    <message>
        <source>Trend of the selected rows</source>
        <translation>所选行的趋势</translation>
    </message>
</context>
<context>
    <name>VariableEditor</name>
    <message>
        <source>Address, e.g. D100, D0:4, X17, M0:8, 32CV200</source>
        <translation>地址, 例如 D100, D0:4, X17, M0:8, 32CV200</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Copies</source>
        <translation>份数</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>步长</translation>
    </message>
    <message>
        <source>Add a run</source>
        <translation>添加连续地址</translation>
    </message>
    <message>
        <source>Remove selected</source>
        <translation>删除所选</translation>
    </message>
    <message>
        <source>Yes: hold at %1, the last address, and add the copies up to it</source>
        <translation>是: 停在最后一个地址 %1, 添加到此为止的副本</translation>
    </message>
    <message>
        <source>No: add nothing</source>
        <translation>否: 不添加任何变量</translation>
    </message>
</context>
<context>
    <name>VariableTable</name>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>pending</source>
        <translation>等待中</translation>
    </message>
    <message>
        <source>acknowledged</source>
        <translation>已确认</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>地址</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>值</translation>
    </message>
    <message>
        <source>Age</source>
        <translation>时长</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>写入</translation>
    </message>
    <message>
        <source>never read</source>
        <translation>从未读到</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>类型</translation>
    </message>
    <message>
        <source>%1, value %2 of %3</source>
        <translation>%1, 第 %2 个值 (共 %3 个)</translation>
    </message>
    <message>
        <source>%1 and %2, low word first</source>
        <translation>%1 和 %2, 低位字在前</translation>
    </message>
    <message>
        <source>%1 is in the table already</source>
        <translation>%1 已在表中</translation>
    </message>
    <message>
        <source>%1: one value for one register; each register has its own row</source>
        <translation>%1: 一个寄存器只写一个值; 每个寄存器各占一行</translation>
    </message>
    <message>
        <source>%1 and %2, high word first</source>
        <translation>%1 和 %2, 高字在前</translation>
    </message>
</context>
<context>
    <name>CsvLog</name>
    <message>
        <source>cannot open the log %1</source>
        <translation>无法打开记录文件 %1</translation>
    </message>
    <message>
        <source>writing the log %1 failed: %2</source>
        <translation>写入记录文件 %1 失败: %2</translation>
    </message>
</context>
<context>
    <name>FrameTrace</name>
    <message>
        <source>trace: &gt; request, &lt; reply, x bytes the loop set aside (late replies, noise, the replies to its sync requests), = the driver&#x27;s result (1 good, 0 failed and sent again, 11/41/71 + the type code: given up after a rejected reply, no reply or a wrong length)</source>
        <translation>跟踪：&gt; 请求, &lt; 回复, x 循环搁置的字节 (迟到的回复、噪声、同步请求的回复), = 驱动的结果 (1 成功, 0 失败并重发, 11/41/71 + 类型码: 在被拒绝的回复、无回复或长度错误后放弃)</translation>
    </message>
    <message>
        <source>%1 of %2 bytes</source>
        <translation>%1 / %2 字节</translation>
    </message>
    <message>
        <source>, late reply to an earlier try</source>
        <translation>, 对之前一次尝试的迟到回复</translation>
    </message>
    <message>
        <source>good</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>failed (%1)</source>
        <translation>失败 (%1)</translation>
    </message>
    <message>
        <source>no reply</source>
        <translation>无回复</translation>
    </message>
    <message>
        <source>NAK</source>
        <translation>NAK</translation>
    </message>
    <message>
        <source>wrong length</source>
        <translation>长度错误</translation>
    </message>
    <message>
        <source>bad sum</source>
        <translation>校验和错误</translation>
    </message>
    <message>
        <source>late reply</source>
        <translation>迟到的回复</translation>
    </message>
    <message>
        <source>, will resend</source>
        <translation>, 将重发</translation>
    </message>
    <message>
        <source>, given up</source>
        <translation>, 已放弃</translation>
    </message>
    <message>
        <source>%1 more bytes not shown</source>
        <translation>另有 %1 字节未显示</translation>
    </message>
    <message>
        <source>(nothing)</source>
        <translation>(无)</translation>
    </message>
    <message>
        <source>owed to no request, discarded</source>
        <translation>不属于任何请求, 已丢弃</translation>
    </message>
    <message>
        <source>sync request: its reply marks the end of every reply owed before it</source>
        <translation>同步请求: 其回复标志着之前所有应答的结束</translation>
    </message>
    <message>
        <source>no reply to anything owed (noise or a broken reply), discarded</source>
        <translation>不是任何应答 (噪声或损坏的回复), 已丢弃</translation>
    </message>
    <message>
        <source>the sync request&#x27;s reply</source>
        <translation>同步请求的回复</translation>
    </message>
    <message>
        <source>for a try already answered or given up, discarded</source>
        <translation>属于已回复或已放弃的尝试, 已丢弃</translation>
    </message>
    <message>
        <source>kept back: the sync request before it is still awaited</source>
        <translation>暂缓: 仍在等待其前面的同步请求</translation>
    </message>
</context>
</TS>
