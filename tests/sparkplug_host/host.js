'use strict';
// A Sparkplug B host application for the gateway's end-to-end tests, built
// on Eclipse Tahu's JavaScript payload library and the mqtt client, so that
// every message the gateway sends is decoded by code that is not the
// gateway's.
//
//   node host.js BROKER_PORT GROUP EDGE_NODE
//
// It decodes every message of the edge node and checks Sparkplug's rules as
// they arrive: NBIRTH seq 0 and every later message the next seq (0-255,
// round again), NDEATH with the bdSeq of the NBIRTH before it, device
// metric names in the register's notation with the datatype that fits,
// DDATA only between DBIRTH and DDEATH, only by aliases from the DBIRTH
// and only with values that changed. Each decoded message goes out again,
// as JSON, on kzmtest/decoded/TYPE (metrics named from the birth); each
// broken rule on kzmtest/violation. Commands come on kzmtest/command:
//   {"do":"dcmd","metrics":[{"name":"D100","type":"UInt16","value":5}]}   ("retain":true to send it retained)
//   {"do":"ncmd","metrics":[...]}        (Node Control/Rebirth and the like)
//   {"do":"state","host":"ID","online":true}
const mqtt = require('mqtt');
const sparkplug = require('sparkplug-payload').get('spBv1.0');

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
  protocolVersion: 4,
  reconnectPeriod: 200,
});

let lastSeq = null;          // of the node's last message in this session
let birthBdSeq = null;
let rebirthAsked = false;
let nodeNames = new Map();   // alias to name, from the NBIRTH
let device = null;           // by alias: {name, type, value}, between DBIRTH and DDEATH
let deviceId = null;        // from the node's device messages

function violation(text) {
  console.error(`violation: ${text}`);
  client.publish('kzmtest/violation', text);
}

function checkSeq(type, seq) {
  if (type === 'NDEATH') return;
  if (seq === undefined || seq === null || seq < 0 || seq > 255) {
    violation(`${type} without a seq from 0 to 255 (${seq})`);
  } else if (type === 'NBIRTH') {
    if (seq !== 0) violation(`NBIRTH with seq ${seq}, not 0`);
  } else if (lastSeq === null) {
    violation(`${type} (seq ${seq}) before any NBIRTH`);
  } else if (seq !== (lastSeq + 1) % 256) {
    violation(`${type} seq ${seq} after ${lastSeq}: a gap`);
  }
  lastSeq = seq;
}

function metricOf(type, metric) {
  const alias = plain(metric.alias);
  const value = plain(metric.value);
  let name = metric.name;
  if (name === undefined && type.startsWith('N')) name = nodeNames.get(alias);
  if (name === undefined && type.startsWith('D') && device && device.has(alias)) name = device.get(alias).name;
  return {
    name, alias, type: metric.type, value: value === undefined ? null : value,
    isNull: value === null || value === undefined, timestamp: plain(metric.timestamp),
  };
}

function onDevice(type, metrics) {
  if (type === 'DBIRTH') {
    device = new Map();
    for (const m of metrics) {
      const allowed = typesFor(m.name);
      if (!allowed) violation(`DBIRTH metric "${m.name}" is not in the register's notation`);
      else if (!allowed.includes(m.type)) violation(`DBIRTH metric ${m.name} is ${m.type}, not ${allowed.join(' or ')}`);
      if (m.alias === undefined) violation(`DBIRTH metric ${m.name} has no alias`);
      else if (device.has(m.alias)) violation(`DBIRTH alias ${m.alias} is used twice`);
      device.set(m.alias, { name: m.name, type: m.type, value: m.value });
    }
  } else if (type === 'DDEATH') {
    if (!device) violation('DDEATH of a device that is not born');
    device = null;
  } else if (type === 'DDATA') {
    if (!device) {
      violation('DDATA of a device that is not born');
      return;
    }
    if (metrics.length === 0) violation('DDATA without metrics');
    for (const m of metrics) {
      const known = device.get(m.alias);
      if (!known) {
        violation(`DDATA alias ${m.alias} is not in the DBIRTH`);
        continue;
      }
      if (m.type !== known.type) violation(`DDATA ${known.name} is ${m.type}, born ${known.type}`);
      if (m.value === known.value) violation(`DDATA ${known.name} = ${m.value} did not change`);
      known.value = m.value;
    }
  }
}

client.on('connect', () => {
  client.subscribe([`spBv1.0/${group}/#`, 'kzmtest/command'], { qos: 1 }, (error) => {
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
    client.publish(`spBv1.0/STATE/${command.host}`, JSON.stringify({ online: command.online, timestamp: Date.now() }),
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

client.on('message', (topic, bytes) => {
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
  try {
    payload = sparkplug.decodePayload(bytes);
  } catch (error) {
    violation(`${topic}: not a Sparkplug B payload (${error.message})`);
    return;
  }
  const seq = plain(payload.seq);
  checkSeq(type, seq);
  const metrics = (payload.metrics || []).map((m) => metricOf(type, m));
  if (type === 'NDATA') {
    for (const m of metrics) if (m.name === undefined) violation(`NDATA alias ${m.alias} is not in the NBIRTH`);
  }
  if (type === 'NBIRTH' || type === 'NDEATH') {
    const bdSeq = metrics.find((m) => m.name === 'bdSeq');
    if (!bdSeq) violation(`${type} without bdSeq`);
    else if (type === 'NBIRTH') birthBdSeq = bdSeq.value;
    else if (bdSeq.value !== birthBdSeq) violation(`NDEATH bdSeq ${bdSeq.value}, the NBIRTH had ${birthBdSeq}`);
    if (type === 'NBIRTH') {
      device = null;
      nodeNames = new Map(metrics.filter((m) => m.alias !== undefined).map((m) => [m.alias, m.name]));
    }
    if (type === 'NDEATH') lastSeq = null;
  }
  if (type.startsWith('D')) {
    deviceId = levels[4];
    onDevice(type, metrics);
  }
  const decoded = { topic, type, seq, timestamp: plain(payload.timestamp), metrics };
  console.log(JSON.stringify(decoded));
  client.publish(`kzmtest/decoded/${type}`, JSON.stringify(decoded), { qos: 1 });
});

for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => client.end(false, () => process.exit(0)));
