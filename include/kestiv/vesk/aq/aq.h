// aq.h - message queuing and notifications.
#pragma once

#include <kestiv/vesk/aq/agent.h>
#include <kestiv/vesk/aq/consumer.h>
#include <kestiv/vesk/aq/listener.h>
#include <kestiv/vesk/aq/message.h>
#include <kestiv/vesk/aq/producer.h>
#include <kestiv/vesk/aq/subscription.h>
