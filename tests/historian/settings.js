// Node-RED for the historian test: headless (no editor, the admin API
// only for the inject node's button), its files in the --userDir given,
// nothing asked of the network beyond the test's own servers.
module.exports = {
    uiHost: '127.0.0.1',
    disableEditor: true,
    credentialSecret: false,
    flowFilePretty: false,
    diagnostics: { enabled: false },
    telemetry: { enabled: false },
    externalModules: { autoInstall: false, palette: { allowInstall: false } },
    logging: { console: { level: 'info', metrics: false, audit: false } },
};
