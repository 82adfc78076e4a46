/* nuv_aq.h - numbers of the queuing and notification interface: attributes
 * of the enqueue and dequeue options, message properties, agents,
 * subscriptions, server-name lists and notification descriptors, and the
 * values of the queuing enumerations. */
#ifndef NUV_AQ_H
#define NUV_AQ_H

/* enqueue options (57) and dequeue options (58) */
#define NUV_ATTR_VISIBILITY          47
#define NUV_ATTR_RELATIVE_MSGID      48
#define NUV_ATTR_SEQUENCE_DEVIATION  49
#define NUV_ATTR_CONSUMER_NAME       50
#define NUV_ATTR_DEQ_MODE            51
#define NUV_ATTR_NAVIGATION          52
#define NUV_ATTR_WAIT                53
#define NUV_ATTR_DEQ_MSGID           54
#define NUV_ATTR_TRANSFORMATION      196
/* message properties (59) */
#define NUV_ATTR_PRIORITY            55
#define NUV_ATTR_DELAY               56
#define NUV_ATTR_EXPIRATION          57
#define NUV_ATTR_CORRELATION         58
#define NUV_ATTR_ATTEMPTS            59
#define NUV_ATTR_RECIPIENT_LIST      60
#define NUV_ATTR_EXCEPTION_QUEUE     61
#define NUV_ATTR_ENQ_TIME            62
#define NUV_ATTR_MSG_STATE           63
#define NUV_ATTR_SENDER_ID           68
#define NUV_ATTR_ORIGINAL_MSGID      69
/* agents (60) */
#define NUV_ATTR_AGENT_NAME          64
#define NUV_ATTR_AGENT_ADDRESS       65
#define NUV_ATTR_AGENT_PROTOCOL      66
/* subscriptions (13) */
#define NUV_ATTR_SUBSCR_NAME         94
#define NUV_ATTR_SUBSCR_CALLBACK     95
#define NUV_ATTR_SUBSCR_CTX          96
#define NUV_ATTR_SUBSCR_PAYLOAD      97
#define NUV_ATTR_SUBSCR_NAMESPACE    98
#define NUV_ATTR_SUBSCR_RECPT        148
#define NUV_ATTR_SUBSCR_RECPTPROTO   149
#define NUV_ATTR_SUBSCR_RECPTPRES    195
#define NUV_ATTR_SERVER_DNS          160
/* server-name lists (72) */
#define NUV_ATTR_DN_COUNT            161
#define NUV_ATTR_SERVER_DN           162
/* notification descriptors (64): 50 consumer name, and */
#define NUV_ATTR_QUEUE_NAME          70
#define NUV_ATTR_NFY_MSGID           71
#define NUV_ATTR_MSG_PROP            72

/* enumerations */
#define NUV_ENQ_ON_COMMIT            1
#define NUV_ENQ_IMMEDIATE            2
#define NUV_ENQ_BEFORE               1
#define NUV_ENQ_TOP                  2
#define NUV_DEQ_BROWSE               1
#define NUV_DEQ_LOCKED               2
#define NUV_DEQ_REMOVE               3
#define NUV_DEQ_REMOVE_NODATA        4
#define NUV_DEQ_FIRST_MSG            1
#define NUV_DEQ_NEXT_TRANSACTION     2
#define NUV_DEQ_NEXT_MSG             3
#define NUV_DEQ_NO_WAIT              0
#define NUV_DEQ_WAIT_FOREVER         0xFFFFFFFFu
#define NUV_MSG_READY                0
#define NUV_MSG_WAITING              1
#define NUV_MSG_PROCESSED            2
#define NUV_MSG_EXPIRED              3
#define NUV_SUBSCR_NAMESPACE_ANONYMOUS 1
#define NUV_SUBSCR_NAMESPACE_AQ      2
#define NUV_SUBSCR_PROTO_CBK         0
#define NUV_SUBSCR_PRES_DEFAULT      0
/* registration mode of subscriptions made from an environment */
#define NUV_SUBSCR_MODE_ENVIRONMENT  0x2000
/* the value the notification function returns */
#define NUV_SUBSCR_NOTIFY_RESULT     0xFFFFA178u

#define NUV_TYPECODE_RAW             95

#endif
