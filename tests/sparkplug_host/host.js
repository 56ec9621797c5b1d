'use strict';
// A Sparkplug B host application for the gateway's end-to-end tests, built
// on Eclipse Tahu's JavaScript payload library and the mqtt client, so that
// every message the gateway sends is decoded by code that is not the
// gateway's.
//
//   node host.js BROKER_PORT GROUP EDGE_NODE
//
// It decodes every message of the edge node and checks Sparkplug 3.0's
// edge-node statements as they arrive, each broken one named by its tck-id
// on kzmtest/violation: the QoS and retain flag of each message as
// published (the subscription keeps the retain flag as published); NBIRTH
// seq 0 and every later message the next seq (0-255, round again); NDEATH
// with only the bdSeq of the NBIRTH before it and no seq; births naming
// every metric with its datatype, an alias for each but bdSeq and
// Node Control/Rebirth (Boolean, false, no alias); DBIRTH right after
// NBIRTH, before any NDATA or DDATA; device metric names in the register's
// notation with the datatype that fits; data by alias alone, without
// datatype (decoded with the birth's), DDATA only between DBIRTH and DDEATH
// and only with values that changed. Each decoded message goes out again,
// as JSON, on kzmtest/decoded/TYPE (metrics named and typed from the birth,
// "typed" when the message itself gave the datatype), with its "qos" and
// "retain". Commands come on kzmtest/command:
//   {"do":"dcmd","metrics":[{"name":"D100","type":"UInt16","value":5}]}   ("retain":true to send it retained)
//   {"do":"ncmd","metrics":[...]}        (Node Control/Rebirth and the like)
//   {"do":"state","host":"ID","online":true}   ("timestamp":MS, else now)
const mqtt = require('mqtt');
const sparkplug = require('sparkplug-payload').get('spBv1.0');
const ProtoPayload = require('sparkplug-payload/lib/sparkplugPayloadProto').org.eclipse.tahu.protobuf.Payload;

const [port, group, edgeNode] = process.argv.slice(2);
if (!port || !group || !edgeNode) {
  console.error('usage: node host.js BROKER_PORT GROUP EDGE_NODE');
  process.exit(2);
}

const bitRegisters = ['X', 'Y', 'M', 'SM', 'S', 'T', 'C'];
const wordRegisters = ['D', 'SD', 'TV', 'CV'];

function plain(value) {
  return value !== null && typeof value === 'object' && typeof value.toNumber === 'function' ? value.toNumber() : value;
}

// The datatypes a metric named `name` may have, or null for a name that
// is not an element of the controller.
function typesFor(name) {
  const match = /^(32CV|SM|SD|TV|CV|[XYMSTCD])([0-9]+)$/.exec(name);
  if (!match) return null;
  if (match[1] === '32CV') return ['UInt32', 'Int32'];
  if (wordRegisters.includes(match[1])) return ['UInt16', 'Int16'];
  if (bitRegisters.includes(match[1])) return ['Boolean'];
  return null;
}

const client = mqtt.connect(`mqtt://127.0.0.1:${port}`, {
  clientId: `kzm-test-host-${process.pid}`,
  protocolVersion: 5,
  reconnectPeriod: 200,
});

const REBIRTH = 'Node Control/Rebirth';
// QoS of each message type as published; none of them is retained.
const qosOf = { NBIRTH: 0, NDATA: 0, DBIRTH: 0, DDATA: 0, DDEATH: 0, NDEATH: 1 };
// The statements on them: NDEATH's are those of the will.
const flagsId = (type) => (type === 'NDEATH' ? 'payloads-ndeath-will-message' : `payloads-${type.toLowerCase()}`);

let lastSeq = null;          // of the node's last message in this session
let birthBdSeq = null;
let rebirthAsked = false;
let nodeNames = new Map();   // alias to name, from the NBIRTH
let nodeTypes = new Map();   // alias to datatype number, from the NBIRTH
let device = null;           // by alias: {name, type, value}, between DBIRTH and DDEATH
let deviceTypes = new Map(); // alias to datatype number, from the last DBIRTH
let deviceId = null;        // from the node's device messages
let dbirthDue = false;       // between NBIRTH and the DBIRTH that must follow it

// `tckId`: the Sparkplug 3.0 statement broken, or null for a rule of the
// gateway's own (names in the register's notation, data only on change).
function violation(tckId, text) {
  const line = tckId ? `tck-id-${tckId}: ${text}` : text;
  console.error(`violation: ${line}`);
  client.publish('kzmtest/violation', line);
}

function checkSeq(type, seq) {
  if (type === 'NDEATH') {
    if (seq !== undefined && seq !== null) violation('payloads-ndeath-seq', `NDEATH with seq ${seq}`);
    return;
  }
  if (seq === undefined || seq === null || seq < 0 || seq > 255) {
    violation('payloads-sequence-num-always-included', `${type} without a seq from 0 to 255 (${seq})`);
  } else if (type === 'NBIRTH') {
    if (seq !== 0) violation('payloads-nbirth-seq', `NBIRTH with seq ${seq}, not 0`);
  } else if (lastSeq === null) {
    violation('payloads-sequence-num-incrementing', `${type} (seq ${seq}) before any NBIRTH`);
  } else if (seq !== (lastSeq + 1) % 256) {
    violation('payloads-sequence-num-incrementing', `${type} seq ${seq} after ${lastSeq}: a gap`);
  }
  lastSeq = seq;
}

function checkFlags(type, packet) {
  if (packet.qos !== qosOf[type]) violation(`${flagsId(type)}-qos`, `${type} with QoS ${packet.qos}`);
  if (packet.retain) violation(`${flagsId(type)}-retain`, `${type} retained`);
}

// The payload as Tahu decodes it. Data messages carry no datatype, and
// Tahu's decoder reads a value by it: a metric without one gets its birth's
// datatype first, as a host application does.
function decodeWithBirthTypes(type, bytes, typed) {
  const raw = ProtoPayload.decode(bytes);
  const born = type.startsWith('N') ? nodeTypes : deviceTypes;
  for (const metric of raw.metrics || []) {
    typed.push(Object.prototype.hasOwnProperty.call(metric, 'datatype'));
    const alias = plain(metric.alias);
    if (!typed[typed.length - 1] && born.has(alias)) metric.datatype = born.get(alias);
  }
  return sparkplug.decodePayload(ProtoPayload.encode(raw).finish());
}

function metricOf(type, metric, typed) {
  const alias = plain(metric.alias);
  const value = plain(metric.value);
  let name = metric.name;
  if (name === undefined && type.startsWith('N')) name = nodeNames.get(alias);
  if (name === undefined && type.startsWith('D') && device && device.has(alias)) name = device.get(alias).name;
  return {
    name, alias, type: metric.type, typed, value: value === undefined ? null : value,
    isNull: value === null || value === undefined, timestamp: plain(metric.timestamp),
    hasName: metric.name !== undefined, historical: Boolean(metric.isHistorical),
  };
}

function checkMetrics(type, metrics) {
  const birth = type.endsWith('BIRTH');
  const data = type.endsWith('DATA');
  for (const m of metrics) {
    const label = m.name !== undefined ? m.name : `alias ${m.alias}`;
    if (m.timestamp === undefined && (birth || data)) violation('payloads-name-birth-data-requirement', `${type} ${label} without timestamp`);
    if (birth && !m.typed) violation('payloads-metric-datatype-req', `${type} ${label} without datatype`);
    if (data && m.typed) violation('payloads-metric-datatype-not-req', `${type} ${label} carries its datatype`);
    if (data && m.hasName) violation('payloads-alias-data-cmd-requirement', `${type} ${label} by name, not by alias alone`);
    if (birth && m.name !== REBIRTH && m.name !== 'bdSeq' && m.alias === undefined)
      violation('payloads-alias-birth-requirement', `${type} metric ${label} has no alias`);
  }
}

function checkNodeBirth(metrics) {
  const rebirth = metrics.find((m) => m.name === REBIRTH);
  if (!rebirth) {
    violation('payloads-nbirth-rebirth-req', `NBIRTH without ${REBIRTH}`);
    return;
  }
  if (rebirth.type !== 'Boolean') violation('operational-behavior-data-commands-rebirth-datatype', `${REBIRTH} is ${rebirth.type}`);
  if (rebirth.value !== false) violation('operational-behavior-data-commands-rebirth-value', `${REBIRTH} is ${rebirth.value}`);
  if (rebirth.alias !== undefined)
    violation('operational-behavior-data-commands-rebirth-name-aliases', `${REBIRTH} has alias ${rebirth.alias}`);
  const aliases = metrics.filter((m) => m.alias !== undefined).map((m) => m.alias);
  if (new Set(aliases).size !== aliases.length) violation('payloads-alias-uniqueness', 'NBIRTH uses an alias twice');
}

function onDevice(type, metrics) {
  if (type === 'DBIRTH') {
    device = new Map();
    for (const m of metrics) {
      const allowed = typesFor(m.name);
      if (!allowed) violation(null, `DBIRTH metric "${m.name}" is not in the register's notation`);
      else if (!allowed.includes(m.type)) violation(null, `DBIRTH metric ${m.name} is ${m.type}, not ${allowed.join(' or ')}`);
      if (device.has(m.alias) || nodeNames.has(m.alias)) violation('payloads-alias-uniqueness', `DBIRTH alias ${m.alias} is used twice`);
      device.set(m.alias, { name: m.name, type: m.type, value: m.value });
    }
  } else if (type === 'DDEATH') {
    if (!device) violation(null, 'DDEATH of a device that is not born');
    device = null;
  } else if (type === 'DDATA') {
    if (!device) {
      violation(null, 'DDATA of a device that is not born');
      return;
    }
    if (metrics.length === 0) violation(null, 'DDATA without metrics');
    for (const m of metrics) {
      const known = device.get(m.alias);
      if (!known) {
        violation('payloads-alias-data-cmd-requirement', `DDATA alias ${m.alias} is not in the DBIRTH`);
        continue;
      }
      if (m.type !== known.type) violation(null, `DDATA ${known.name} is ${m.type}, born ${known.type}`);
      // A historical value is a past one: the current value stays.
      if (m.historical) continue;
      if (m.value === known.value) violation(null, `DDATA ${known.name} = ${m.value} did not change`);
      known.value = m.value;
    }
  }
}

client.on('connect', () => {
  // rap: the retain flag as the node published it, not as the broker forwards it.
  client.subscribe([`spBv1.0/${group}/#`, 'kzmtest/command'], { qos: 1, rap: true }, (error) => {
    if (error) {
      console.error(`cannot subscribe: ${error.message}`);
      process.exit(1);
    }
    client.publish('kzmtest/ready', String(process.pid), { qos: 1 });
  });
});

function onCommand(text) {
  let command;
  try {
    command = JSON.parse(text);
  } catch (error) {
    console.error(`bad command ${text}`);
    return;
  }
  if (command.do === 'state') {
    const timestamp = command.timestamp === undefined ? Date.now() : command.timestamp;
    client.publish(`spBv1.0/STATE/${command.host}`, JSON.stringify({ online: command.online, timestamp }),
      { qos: 1, retain: true });
    return;
  }
  const topic = command.do === 'dcmd' ? deviceId && `spBv1.0/${group}/DCMD/${edgeNode}/${deviceId}`
    : `spBv1.0/${group}/NCMD/${edgeNode}`;
  if (!topic) {
    console.error('a DCMD before any DBIRTH: no device to send it to');
    return;
  }
  const payload = sparkplug.encodePayload({ timestamp: Date.now(), metrics: command.metrics });
  client.publish(topic, Buffer.from(payload), { qos: 0, retain: Boolean(command.retain) });
}

client.on('message', (topic, bytes, packet) => {
  if (topic === 'kzmtest/command') {
    onCommand(bytes.toString());
    return;
  }
  const levels = topic.split('/');
  const type = levels[2];
  if (levels[3] !== edgeNode || type === 'NCMD' || type === 'DCMD') return;
  // A host that comes after the node's birth asks for another, as
  // Sparkplug hosts do, and judges nothing until it has it.
  if (birthBdSeq === null && type !== 'NBIRTH') {
    if (!rebirthAsked) {
      console.error(`${type} of a node whose birth this host has not seen: asking for a rebirth`);
      const rebirth = { timestamp: Date.now(), metrics: [{ name: 'Node Control/Rebirth', type: 'Boolean', value: true }] };
      client.publish(`spBv1.0/${group}/NCMD/${edgeNode}`, Buffer.from(sparkplug.encodePayload(rebirth)));
      rebirthAsked = true;
    }
    return;
  }
  let payload;
  const typed = [];
  try {
    payload = decodeWithBirthTypes(type, bytes, typed);
  } catch (error) {
    violation(null, `${topic}: not a Sparkplug B payload (${error.message})`);
    return;
  }
  checkFlags(type, packet);
  const seq = plain(payload.seq);
  checkSeq(type, seq);
  const metrics = (payload.metrics || []).map((m, i) => metricOf(type, m, typed[i]));
  checkMetrics(type, metrics);
  if ((type === 'NDATA' || type === 'DDATA') && dbirthDue)
    violation('payloads-dbirth-order', `${type} seq ${seq} before the DBIRTH that follows NBIRTH`);
  if (type === 'NDATA') {
    for (const m of metrics) if (m.name === undefined) violation('payloads-alias-data-cmd-requirement', `NDATA alias ${m.alias} is not in the NBIRTH`);
  }
  if (type === 'NBIRTH' || type === 'NDEATH') {
    const bdSeq = metrics.find((m) => m.name === 'bdSeq');
    if (!bdSeq) violation(`payloads-${type.toLowerCase()}-bdseq`, `${type} without bdSeq`);
    else if (type === 'NBIRTH') birthBdSeq = bdSeq.value;
    else if (bdSeq.value !== birthBdSeq) violation('payloads-ndeath-bdseq', `NDEATH bdSeq ${bdSeq.value}, the NBIRTH had ${birthBdSeq}`);
    if (type === 'NBIRTH') {
      checkNodeBirth(metrics);
      device = null;
      dbirthDue = true;
      nodeNames = new Map(metrics.filter((m) => m.alias !== undefined).map((m) => [m.alias, m.name]));
      nodeTypes = new Map();
      (ProtoPayload.decode(bytes).metrics || []).forEach((m) => nodeTypes.set(plain(m.alias), m.datatype));
    }
    if (type === 'NDEATH') {
      if (metrics.length !== 1) violation('topics-ndeath-payload', `NDEATH with ${metrics.length} metrics, not bdSeq alone`);
      lastSeq = null;
      dbirthDue = false;
    }
  }
  if (type.startsWith('D')) {
    deviceId = levels[4];
    if (type === 'DBIRTH') {
      dbirthDue = false;
      deviceTypes = new Map();
      (ProtoPayload.decode(bytes).metrics || []).forEach((m) => deviceTypes.set(plain(m.alias), m.datatype));
    }
    onDevice(type, metrics);
  }
  const decoded = { topic, type, seq, timestamp: plain(payload.timestamp), qos: packet.qos, retain: packet.retain, metrics };
  console.log(JSON.stringify(decoded));
  client.publish(`kzmtest/decoded/${type}`, JSON.stringify(decoded), { qos: 1 });
});

for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => client.end(false, () => process.exit(0)));
