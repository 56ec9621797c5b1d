#ifndef KZM_GATEWAY_MQTTVERSION_H
#define KZM_GATEWAY_MQTTVERSION_H

// The MQTT protocol a connection speaks: a setting of its own, so that what
// reads the settings (the Sparkplug node among them) need not see the
// network thread's header.
enum class MqttVersion { V311, V5 };

#endif
