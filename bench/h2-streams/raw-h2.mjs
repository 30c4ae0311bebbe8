// A bare HTTP/2 client (cleartext, prior knowledge) that sends what a hostile peer sends: all its
// streams at once, before it has read the server's SETTINGS and whatever limit they announce, and,
// when asked, a flow-control window of 0 for every answer. Request bodies are sent as the server's
// windows allow. Header blocks go out as literals without Huffman coding; of the server's blocks
// only the first field, the status, is decoded (the client announces a header table of size 0, so
// nothing refers to earlier blocks).
import { connect } from 'node:net';

const PREFACE = Buffer.from('PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n');
const DATA = 0,
	HEADERS = 1,
	RST_STREAM = 3,
	SETTINGS = 4,
	PING = 6,
	GOAWAY = 7,
	WINDOW_UPDATE = 8;
const END_STREAM = 1,
	ACK = 1,
	END_HEADERS = 4;
const SETTINGS_HEADER_TABLE_SIZE = 1,
	SETTINGS_ENABLE_PUSH = 2,
	SETTINGS_MAX_CONCURRENT_STREAMS = 3,
	SETTINGS_INITIAL_WINDOW_SIZE = 4;
const MAX_FRAME = 16384;

export const errorNames = [
	'NO_ERROR',
	'PROTOCOL_ERROR',
	'INTERNAL_ERROR',
	'FLOW_CONTROL_ERROR',
	'SETTINGS_TIMEOUT',
	'STREAM_CLOSED',
	'FRAME_SIZE_ERROR',
	'REFUSED_STREAM',
	'CANCEL',
	'COMPRESSION_ERROR',
	'CONNECT_ERROR',
	'ENHANCE_YOUR_CALM',
	'INADEQUATE_SECURITY',
	'HTTP_1_1_REQUIRED'
];
export const REFUSED_STREAM = 7;

function frame(type, flags, stream, payload = Buffer.alloc(0)) {
	const head = Buffer.alloc(9);
	head.writeUIntBE(payload.length, 0, 3);
	head[3] = type;
	head[4] = flags;
	head.writeUInt32BE(stream, 5);
	return Buffer.concat([head, payload]);
}

const u32 = (value) => {
	const bytes = Buffer.alloc(4);
	bytes.writeUInt32BE(value);
	return bytes;
};

// An HPACK integer of the given prefix width, its first byte's upper bits set to `high`.
function hpackInteger(value, prefix, high = 0) {
	const limit = (1 << prefix) - 1;
	if (value < limit) return [high | value];
	const bytes = [high | limit];
	for (value -= limit; value >= 128; value >>= 7) bytes.push((value & 127) | 128);
	bytes.push(value);
	return bytes;
}

function headerBlock(fields) {
	const bytes = [];
	for (const [name, value] of fields) {
		bytes.push(0, ...hpackInteger(Buffer.byteLength(name), 7), ...Buffer.from(name));
		bytes.push(...hpackInteger(Buffer.byteLength(value), 7), ...Buffer.from(value));
	}
	return Buffer.from(bytes);
}

function readInteger(block, at, prefix) {
	const limit = (1 << prefix) - 1;
	let value = block[at] & limit;
	at++;
	if (value < limit) return [value, at];
	for (let shift = 0; ; shift += 7) {
		const byte = block[at++];
		value += (byte & 127) << shift;
		if (!(byte & 128)) return [value, at];
	}
}

// The digits of a status in the static table's Huffman code: 0-2 take 5 bits, 3-9 take 6.
function huffmanDigits(bytes) {
	let bits = 0,
		count = 0,
		text = '';
	const take = (n) => {
		while (count < n) {
			bits = (bits << 8) | bytes.shift();
			count += 8;
		}
		count -= n;
		return (bits >> count) & ((1 << n) - 1);
	};
	for (let i = 0; i < 3; i++) {
		const five = take(5);
		text += five < 3 ? String(five) : String(((five << 1) | take(1)) - 0x19 + 3);
	}
	return text;
}

const staticStatuses = { 8: '200', 9: '204', 10: '206', 11: '304', 12: '400', 13: '404', 14: '500' };

// The status that opens a response's header block, or '?'.
function statusOf(block) {
	let at = 0;
	while (at < block.length) {
		const first = block[at];
		if (first & 0x80) return staticStatuses[readInteger(block, at, 7)[0]] ?? '?';
		if ((first & 0xe0) === 0x20) {
			at = readInteger(block, at, 5)[1]; // a table size update
			continue;
		}
		const [index, next] = readInteger(block, at, (first & 0xc0) === 0x40 ? 6 : 4);
		if (!staticStatuses[index]) return '?';
		const huffman = block[next] & 0x80;
		const [length, from] = readInteger(block, next, 7);
		const value = block.subarray(from, from + length);
		return huffman ? huffmanDigits([...value]) : value.toString();
	}
	return '?';
}

/**
 * One connection to 127.0.0.1:`port`. `streams` requests go out at once as soon as it connects, each
 * `{ method, path, headers, body }` (body a Buffer or nothing). With `zeroWindow` the client's initial
 * stream window is 0 and it never opens one. `settled` resolves once every stream has its end: its
 * answer and its own body complete, a reset, or the connection's end. The outcome per stream:
 * { status, reset (error name), unanswered }.
 */
export function openConnection(port, requests, { zeroWindow = false } = {}) {
	const socket = connect(port, '127.0.0.1');
	socket.setNoDelay(true);
	let sendWindow = 65535; // the connection's, for our bodies
	let initialStreamWindow = 65535;
	const streams = new Map();
	const connection = { goaway: null, streams, settled: null };
	let settle;
	connection.settled = new Promise((resolve) => (settle = resolve));

	const settings = [
		[SETTINGS_HEADER_TABLE_SIZE, 0],
		[SETTINGS_ENABLE_PUSH, 0],
		...(zeroWindow ? [[SETTINGS_INITIAL_WINDOW_SIZE, 0]] : [])
	];
	const out = [
		PREFACE,
		frame(
			SETTINGS,
			0,
			0,
			Buffer.concat(settings.map(([id, v]) => Buffer.from([id >> 8, id & 255, ...u32(v)])))
		)
	];
	requests.forEach((request, i) => {
		const id = 2 * i + 1;
		const fields = [
			[':method', request.method],
			[':scheme', 'http'],
			[':authority', `127.0.0.1:${port}`],
			[':path', request.path],
			...Object.entries(request.headers ?? {}),
			...(request.body ? [['content-length', String(request.body.length)]] : [])
		];
		streams.set(id, {
			id,
			body: request.body,
			offset: 0,
			window: initialStreamWindow,
			status: null,
			answerEnded: false,
			reset: null,
			unanswered: false
		});
		out.push(frame(HEADERS, END_HEADERS | (request.body ? 0 : END_STREAM), id, headerBlock(fields)));
	});
	socket.write(Buffer.concat(out));

	const sentAll = (s) => !s.body || s.offset >= s.body.length;
	const isSettled = (s) => s.reset !== null || s.unanswered || (s.answerEnded && sentAll(s));
	const checkSettled = () => {
		if ([...streams.values()].every(isSettled)) settle(connection);
	};

	let blocked = false;
	const pump = () => {
		if (blocked || socket.destroyed) return;
		let progress = true;
		while (progress && sendWindow > 0) {
			progress = false;
			for (const s of streams.values()) {
				if (sentAll(s) || s.reset !== null || s.window <= 0 || sendWindow <= 0) continue;
				const size = Math.min(MAX_FRAME, sendWindow, s.window, s.body.length - s.offset);
				const last = s.offset + size === s.body.length;
				s.window -= size;
				sendWindow -= size;
				const ok = socket.write(
					frame(DATA, last ? END_STREAM : 0, s.id, s.body.subarray(s.offset, s.offset + size))
				);
				s.offset += size;
				progress = true;
				if (last) checkSettled();
				if (!ok) {
					blocked = true;
					socket.once('drain', () => {
						blocked = false;
						pump();
					});
					return;
				}
			}
		}
	};
	socket.on('connect', pump);

	let pending = Buffer.alloc(0);
	socket.on('data', (chunk) => {
		pending = pending.length ? Buffer.concat([pending, chunk]) : chunk;
		while (pending.length >= 9) {
			const length = pending.readUIntBE(0, 3);
			if (pending.length < 9 + length) break;
			const type = pending[3],
				flags = pending[4],
				id = pending.readUInt32BE(5) & 0x7fffffff;
			const payload = pending.subarray(9, 9 + length);
			pending = pending.subarray(9 + length);
			const s = streams.get(id);
			if (type === SETTINGS && !(flags & ACK)) {
				for (let at = 0; at + 6 <= payload.length; at += 6) {
					const key = payload.readUInt16BE(at),
						value = payload.readUInt32BE(at + 2);
					if (key === SETTINGS_INITIAL_WINDOW_SIZE) {
						for (const each of streams.values()) each.window += value - initialStreamWindow;
						initialStreamWindow = value;
					}
					if (key === SETTINGS_MAX_CONCURRENT_STREAMS) connection.maxConcurrentStreams = value;
				}
				socket.write(frame(SETTINGS, ACK, 0));
			} else if (type === PING && !(flags & ACK)) {
				socket.write(frame(PING, ACK, 0, payload));
			} else if (type === WINDOW_UPDATE) {
				const increment = payload.readUInt32BE(0) & 0x7fffffff;
				if (id === 0) sendWindow += increment;
				else if (s) s.window += increment;
			} else if (type === HEADERS && s) {
				if (s.status === null) s.status = statusOf(payload);
				if (flags & END_STREAM) s.answerEnded = true;
			} else if (type === DATA && s) {
				if (flags & END_STREAM) s.answerEnded = true;
				if (!zeroWindow && length > 0)
					socket.write(
						Buffer.concat([frame(WINDOW_UPDATE, 0, 0, u32(length)), frame(WINDOW_UPDATE, 0, id, u32(length))])
					);
			} else if (type === RST_STREAM && s) {
				s.reset = errorNames[payload.readUInt32BE(0)] ?? String(payload.readUInt32BE(0));
			} else if (type === GOAWAY) {
				const last = payload.readUInt32BE(0) & 0x7fffffff;
				connection.goaway = errorNames[payload.readUInt32BE(4)] ?? String(payload.readUInt32BE(4));
				for (const each of streams.values())
					if (each.id > last && each.status === null) each.unanswered = true;
			}
		}
		pump();
		checkSettled();
	});
	const ended = () => {
		for (const s of streams.values()) if (!isSettled(s)) s.unanswered = true;
		settle(connection);
	};
	socket.on('close', ended);
	socket.on('error', () => {});
	connection.close = () => socket.destroy();
	return connection;
}

/** Tallies the streams of many connections: how many had an answer, by status; were refused; were
 * reset after an answer began or before, by error; and ended with their connection unanswered. */
export function tally(connections) {
	const counts = { streams: 0, answered: {}, refused: 0, reset: {}, unanswered: 0, goaway: {} };
	for (const connection of connections) {
		if (connection.goaway) counts.goaway[connection.goaway] = (counts.goaway[connection.goaway] ?? 0) + 1;
		for (const s of connection.streams.values()) {
			counts.streams++;
			if (s.status !== null) counts.answered[s.status] = (counts.answered[s.status] ?? 0) + 1;
			if (s.reset === 'REFUSED_STREAM') counts.refused++;
			else if (s.reset !== null) {
				const key = `${s.reset}${s.status === null ? ' before an answer' : ''}`;
				counts.reset[key] = (counts.reset[key] ?? 0) + 1;
			} else if (s.status === null) counts.unanswered++;
		}
	}
	return counts;
}
