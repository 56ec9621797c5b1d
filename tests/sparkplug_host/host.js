'use strict';
// A Sparkplug B host application for the gateway's end-to-end tests, built
// on Eclipse Tahu's JavaScript payload library and the mqtt client, so that
// every message the gateway sends is decoded by code that is not the
// gateway's.
//
//   node host.js BROKER_PORT GROUP EDGE_NODE     (EDGE_NODE + for every node of the group)
//
// It decodes every message of the edge node (each node of a fleet on its
// own) and checks Sparkplug 3.0's
// edge-node statements as they arrive, each broken one named by its tck-id
// on kzmtest/violation: the QoS and retain flag of each message as
// published (the subscription keeps the retain flag as published); NBIRTH
// seq 0 and every later message the next seq (0-255, round again); NDEATH
// with only the bdSeq of an NBIRTH seen and no seq (one of an earlier
// NBIRTH is the will of an older session, which a host ignores: the node
// stays online); births naming
// every metric with its datatype, an alias for each but bdSeq and
// Node Control/Rebirth (Boolean, false, no alias); DBIRTH right after
// NBIRTH, before any NDATA or DDATA; device metric names in the register's
// notation with the datatype that fits; data by alias alone, without
// datatype (decoded with the birth's), DDATA only between DBIRTH and DDEATH
// and only with values that changed; properties (engUnit, description)
// only in births. Each decoded message goes out again,
// as JSON, on kzmtest/decoded/TYPE (metrics named and typed from the birth,
// "typed" when the message itself gave the datatype, "historical" when it
// is marked so), with its "qos" and "retain", the edge "node" and the time
// it was "received" (ms since the epoch), and for NDEATH "ignored" when it
// is an older session's. Commands come on kzmtest/command
// (with "node":"ID" when watching every node):
//   {"do":"dcmd","metrics":[{"name":"D100","type":"UInt16","value":5}]}   ("retain":true to send it retained)
//   {"do":"ncmd","metrics":[...]}        (Node Control/Rebirth and the like)
//   {"do":"state","host":"ID","online":true}   ("timestamp":MS, else now)
const mqtt = require('mqtt');
const sparkplug = require('sparkplug-payload').get('spBv1.0');
const ProtoPayload = require('sparkplug-payload/lib/sparkplugPayloadProto').org.eclipse.tahu.protobuf.Payload;

const [port, group, edgeNode] = process.argv.slice(2);
if (!port || !group || !edgeNode) {
  console.error('usage: node host.js BROKER_PORT GROUP EDGE_NODE|+');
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

// What the host knows of one edge node.
function newNode(id) {
  return {
    id,
    lastSeq: null,          // of the node's last message in this session
    birthBdSeq: null,
    earlierBdSeqs: new Set(), // of the NBIRTHs before the last one
    rebirthAsked: false,
    nodeNames: new Map(),   // alias to name, from the NBIRTH
    nodeTypes: new Map(),   // alias to datatype number, from the NBIRTH
    device: null,           // by alias: {name, type, value}, between DBIRTH and DDEATH
    deviceTypes: new Map(), // alias to datatype number, from the last DBIRTH
    deviceId: null,         // from the node's device messages
    dbirthDue: false,       // between NBIRTH and the DBIRTH that must follow it
  };
}
const nodes = new Map();
function nodeState(id) {
  if (!nodes.has(id)) nodes.set(id, newNode(id));
  return nodes.get(id);
}
// The node whose message is being judged, named in each violation.
let node = null;

// `tckId`: the Sparkplug 3.0 statement broken, or null for a rule of the
// gateway's own (names in the register's notation, data only on change).
function violation(tckId, text) {
  const line = (tckId ? `tck-id-${tckId}: ${text}` : text) + (edgeNode === '+' ? ` (node ${node.id})` : '');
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
  } else if (node.lastSeq === null) {
    violation('payloads-sequence-num-incrementing', `${type} (seq ${seq}) before any NBIRTH`);
  } else if (seq !== (node.lastSeq + 1) % 256) {
    violation('payloads-sequence-num-incrementing', `${type} seq ${seq} after ${node.lastSeq}: a gap`);
  }
  node.lastSeq = seq;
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
  const born = type.startsWith('N') ? node.nodeTypes : node.deviceTypes;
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
  if (name === undefined && type.startsWith('N')) name = node.nodeNames.get(alias);
  if (name === undefined && type.startsWith('D') && node.device && node.device.has(alias)) name = node.device.get(alias).name;
  return {
    name, alias, type: metric.type, typed, value: value === undefined ? null : value,
    isNull: value === null || value === undefined, timestamp: plain(metric.timestamp),
    hasName: metric.name !== undefined, historical: metric.isHistorical === true,
    // Tahu's decoding: {engUnit: {type: 'String', value: 'mm'}, ...}
    properties: metric.properties,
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
    if (!birth && m.properties !== undefined) violation(null, `${type} ${label} carries properties, which the birth gave`);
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
    node.device = new Map();
    for (const m of metrics) {
      const allowed = typesFor(m.name);
      if (!allowed) violation(null, `DBIRTH metric "${m.name}" is not in the register's notation`);
      else if (!allowed.includes(m.type)) violation(null, `DBIRTH metric ${m.name} is ${m.type}, not ${allowed.join(' or ')}`);
      if (node.device.has(m.alias) || node.nodeNames.has(m.alias)) violation('payloads-alias-uniqueness', `DBIRTH alias ${m.alias} is used twice`);
      node.device.set(m.alias, { name: m.name, type: m.type, value: m.value });
    }
  } else if (type === 'DDEATH') {
    if (!node.device) violation(null, 'DDEATH of a device that is not born');
    node.device = null;
  } else if (type === 'DDATA') {
    if (!node.device) {
      violation(null, 'DDATA of a device that is not born');
      return;
    }
    if (metrics.length === 0) violation(null, 'DDATA without metrics');
    for (const m of metrics) {
      const known = node.device.get(m.alias);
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
  // What came while the host was away is unknown: each node is judged
  // afresh from its next birth, asked for when its data comes first.
  nodes.clear();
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
  const target = nodeState(command.node || edgeNode);
  const topic = command.do === 'dcmd' ? target.deviceId && `spBv1.0/${group}/DCMD/${target.id}/${target.deviceId}`
    : `spBv1.0/${group}/NCMD/${target.id}`;
  if (!topic) {
    console.error('a DCMD before any DBIRTH: no device to send it to');
    return;
  }
  const payload = sparkplug.encodePayload({ timestamp: Date.now(), metrics: command.metrics });
  client.publish(topic, Buffer.from(payload), { qos: 0, retain: Boolean(command.retain) });
}

client.on('message', (topic, bytes, packet) => {
  const received = Date.now();
  if (topic === 'kzmtest/command') {
    onCommand(bytes.toString());
    return;
  }
  const levels = topic.split('/');
  const type = levels[2];
  if ((edgeNode !== '+' && levels[3] !== edgeNode) || type === 'NCMD' || type === 'DCMD' || levels.length < 4) return;
  node = nodeState(levels[3]);
  // A host that comes after the node's birth asks for another, as
  // Sparkplug hosts do, and judges nothing until it has it.
  if (node.birthBdSeq === null && type !== 'NBIRTH') {
    if (!node.rebirthAsked) {
      console.error(`${type} of a node whose birth this host has not seen: asking for a rebirth`);
      const rebirth = { timestamp: Date.now(), metrics: [{ name: 'Node Control/Rebirth', type: 'Boolean', value: true }] };
      client.publish(`spBv1.0/${group}/NCMD/${node.id}`, Buffer.from(sparkplug.encodePayload(rebirth)));
      node.rebirthAsked = true;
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
  if ((type === 'NDATA' || type === 'DDATA') && node.dbirthDue)
    violation('payloads-dbirth-order', `${type} seq ${seq} before the DBIRTH that follows NBIRTH`);
  if (type === 'NDATA') {
    for (const m of metrics) if (m.name === undefined) violation('payloads-alias-data-cmd-requirement', `NDATA alias ${m.alias} is not in the NBIRTH`);
  }
  let ignored = false;
  if (type === 'NBIRTH' || type === 'NDEATH') {
    const bdSeq = metrics.find((m) => m.name === 'bdSeq');
    if (!bdSeq) violation(`payloads-${type.toLowerCase()}-bdseq`, `${type} without bdSeq`);
    else if (type === 'NBIRTH') {
      if (node.birthBdSeq !== null && node.birthBdSeq !== bdSeq.value) node.earlierBdSeqs.add(node.birthBdSeq);
      node.earlierBdSeqs.delete(bdSeq.value);
      node.birthBdSeq = bdSeq.value;
    } else if (bdSeq.value !== node.birthBdSeq) {
      // A will that comes after the next session's birth (the old
      // connection was half open) names its own session: not this one.
      ignored = node.earlierBdSeqs.has(bdSeq.value);
      if (!ignored) violation('payloads-ndeath-bdseq', `NDEATH bdSeq ${bdSeq.value}, no NBIRTH had it (the last had ${node.birthBdSeq})`);
    }
    if (type === 'NBIRTH') {
      checkNodeBirth(metrics);
      node.device = null;
      node.dbirthDue = true;
      node.nodeNames = new Map(metrics.filter((m) => m.alias !== undefined).map((m) => [m.alias, m.name]));
      node.nodeTypes = new Map();
      (ProtoPayload.decode(bytes).metrics || []).forEach((m) => node.nodeTypes.set(plain(m.alias), m.datatype));
    }
    if (type === 'NDEATH' && ignored) {
      console.error(`NDEATH of an earlier session (bdSeq ${metrics[0].value}) ignored: the node stays online`);
    } else if (type === 'NDEATH') {
      if (metrics.length !== 1) violation('topics-ndeath-payload', `NDEATH with ${metrics.length} metrics, not bdSeq alone`);
      node.lastSeq = null;
      node.dbirthDue = false;
    }
  }
  if (type.startsWith('D')) {
    node.deviceId = levels[4];
    if (type === 'DBIRTH') {
      node.dbirthDue = false;
      node.deviceTypes = new Map();
      (ProtoPayload.decode(bytes).metrics || []).forEach((m) => node.deviceTypes.set(plain(m.alias), m.datatype));
    }
    onDevice(type, metrics);
  }
  const decoded = {
    topic, node: node.id, type, seq, timestamp: plain(payload.timestamp), received, qos: packet.qos, retain: packet.retain,
    metrics,
  };
  if (type === 'NDEATH') decoded.ignored = ignored;
  console.log(JSON.stringify(decoded));
  client.publish(`kzmtest/decoded/${type}`, JSON.stringify(decoded), { qos: 1 });
});

for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => client.end(false, () => process.exit(0)));
