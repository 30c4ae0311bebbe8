// A loopback stand-in of a network renderer, for the renderer kinds no packaged program plays here: an
// OpenHome Source (Playlist, Time and Volume, or RenderingControl in place of Volume) keeping a playlist
// like a real one, or a scripted AVTransport renderer with one current and one next track. It serves the
// device description, the service descriptions and SOAP answers in the recorded format, and records every
// action it receives in order. Run as a program (node renderer-stand-in.mjs <host> [--ssdp]) it is an
// OpenHome renderer that also answers SSDP searches on <host> and prints each action as one JSON line.
import { createSocket } from 'node:dgram';
import { createServer } from 'node:http';

/** @typedef {{ action: string, args: Record<string, string> }} RecordedAction */
/** @typedef {Record<string, { in?: string[], out?: string[] }>} ActionTable */

/** @type {Record<string, ActionTable>} */
const services = {
	Playlist: {
		Play: {},
		Pause: {},
		Stop: {},
		Next: {},
		Previous: {},
		SeekSecondAbsolute: { in: ['Value', 'StreamId'] },
		SeekId: { in: ['Value'] },
		TransportState: { out: ['Value'] },
		Id: { out: ['Value'] },
		Read: { in: ['Id'], out: ['Uri', 'Metadata'] },
		Insert: { in: ['AfterId', 'Uri', 'Metadata'], out: ['NewId'] },
		DeleteAll: {},
		IdArray: { out: ['Token', 'Array'] },
		ProtocolInfo: { out: ['Value'] }
	},
	Time: { Time: { out: ['TrackCount', 'Duration', 'Seconds'] } },
	Volume: { Volume: { out: ['Value'] }, SetVolume: { in: ['Value'] } },
	RenderingControl: {
		GetVolume: { in: ['InstanceID', 'Channel'], out: ['CurrentVolume'] },
		SetVolume: { in: ['InstanceID', 'Channel', 'DesiredVolume'] }
	},
	ConnectionManager: { GetProtocolInfo: { out: ['Source', 'Sink'] } },
	AVTransport: {
		SetAVTransportURI: { in: ['InstanceID', 'CurrentURI', 'CurrentURIMetaData'] },
		SetNextAVTransportURI: { in: ['InstanceID', 'NextURI', 'NextURIMetaData'] },
		Play: { in: ['InstanceID', 'Speed'] },
		Stop: { in: ['InstanceID'] },
		Seek: { in: ['InstanceID', 'Unit', 'Target'] },
		GetMediaInfo: {
			in: ['InstanceID'],
			out: ['NrTracks', 'MediaDuration', 'CurrentURI', 'CurrentURIMetaData', 'NextURI', 'NextURIMetaData']
		},
		GetTransportInfo: {
			in: ['InstanceID'],
			out: ['CurrentTransportState', 'CurrentTransportStatus', 'CurrentSpeed']
		}
	}
};

const serviceIds = /** @type {Record<string, string>} */ ({
	Playlist: 'urn:av-openhome-org:serviceId:Playlist',
	Time: 'urn:av-openhome-org:serviceId:Time',
	Volume: 'urn:av-openhome-org:serviceId:Volume',
	RenderingControl: 'urn:upnp-org:serviceId:RenderingControl',
	ConnectionManager: 'urn:upnp-org:serviceId:ConnectionManager',
	AVTransport: 'urn:upnp-org:serviceId:AVTransport'
});

const serviceTypes = /** @type {Record<string, string>} */ ({
	Playlist: 'urn:av-openhome-org:service:Playlist:1',
	Time: 'urn:av-openhome-org:service:Time:1',
	Volume: 'urn:av-openhome-org:service:Volume:1',
	RenderingControl: 'urn:schemas-upnp-org:service:RenderingControl:1',
	ConnectionManager: 'urn:schemas-upnp-org:service:ConnectionManager:1',
	AVTransport: 'urn:schemas-upnp-org:service:AVTransport:1'
});

const deviceTypes = {
	openhome: 'urn:av-openhome-org:device:Source:1',
	avtransport: 'urn:schemas-upnp-org:device:MediaRenderer:1'
};

const escape = (/** @type {string} */ text) =>
	text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

function describeDevice(
	/** @type {string} */ deviceType,
	/** @type {string[]} */ names,
	/** @type {string} */ friendlyName
) {
	const list = names
		.map(
			(name) =>
				`<service><serviceType>${serviceTypes[name]}</serviceType><serviceId>${serviceIds[name]}</serviceId>` +
				`<SCPDURL>/${name}.xml</SCPDURL><controlURL>/ctl/${name}</controlURL><eventSubURL>/evt/${name}</eventSubURL></service>`
		)
		.join('');
	return (
		'<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>' +
		`<device><deviceType>${deviceType}</deviceType><friendlyName>${escape(friendlyName)}</friendlyName>` +
		'<manufacturer>Stand-in</manufacturer><modelName>Stand-in Source</modelName><UDN>uuid:openhome-stand-in</UDN>' +
		`<serviceList>${list}</serviceList></device></root>`
	);
}

function describeService(/** @type {ActionTable} */ actions) {
	const argument = (/** @type {string} */ name, /** @type {string} */ direction) =>
		`<argument><name>${name}</name><direction>${direction}</direction><relatedStateVariable>A_ARG_${name}</relatedStateVariable></argument>`;
	const body = Object.entries(actions)
		.map(
			([name, { in: inputs = [], out = [] }]) =>
				`<action><name>${name}</name><argumentList>${inputs.map((a) => argument(a, 'in')).join('')}` +
				`${out.map((a) => argument(a, 'out')).join('')}</argumentList></action>`
		)
		.join('');
	return `<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0"><actionList>${body}</actionList></scpd>`;
}

const envelope = (/** @type {string} */ body) =>
	'<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" ' +
	`s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>${body}</s:Body></s:Envelope>`;

const fault = (/** @type {number} */ code) =>
	envelope(
		'<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>' +
			`<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>${code}</errorCode>` +
			'<errorDescription>Action failed</errorDescription></UPnPError></detail></s:Fault>'
	);

/** The arguments of a SOAP request, as texts with the XML escapes undone. */
function readArguments(/** @type {string} */ xml, /** @type {string} */ action) {
	const inner = new RegExp(`<u:${action}[^>]*>([\\s\\S]*)</u:${action}>`).exec(xml)?.[1] ?? '';
	/** @type {Record<string, string>} */
	const args = {};
	for (const [, name, value] of inner.matchAll(/<(\w+)>([\s\S]*?)<\/\1>/g)) {
		args[name] = value
			.replace(/&lt;/g, '<')
			.replace(/&gt;/g, '>')
			.replace(/&quot;/g, '"')
			.replace(/&apos;/g, "'")
			.replace(/&amp;/g, '&');
	}
	return args;
}

function idArrayText(/** @type {number[]} */ ids) {
	const bytes = Buffer.alloc(ids.length * 4);
	ids.forEach((id, i) => bytes.writeUInt32BE(id, i * 4));
	return bytes.toString('base64');
}

/**
 * @param {{ kind?: 'openhome' | 'avtransport', host?: string, port?: number, withVolume?: boolean,
 *   friendlyName?: string, onAction?: (action: RecordedAction) => void }} [options]
 */
export async function startRendererStandIn({
	kind = 'openhome',
	host = '127.0.0.1',
	port = 0,
	withVolume = true,
	friendlyName = 'Stand-in Speaker',
	onAction
} = {}) {
	const names =
		kind === 'openhome'
			? ['Playlist', 'Time', withVolume ? 'Volume' : 'RenderingControl']
			: ['AVTransport', 'RenderingControl', 'ConnectionManager'];
	/** @type {RecordedAction[]} */
	const actions = [];
	/** @type {{ id: number, uri: string, metadata: string }[]} */
	let tracks = [];
	let nextId = 1;
	let currentId = 0;
	let state = 'Stopped';
	let volume = 40;
	let seconds = 0;
	/** @type {Map<string, number>} */
	const faults = new Map();
	/** @type {Set<string>} */
	const ignored = new Set();
	const slots = { current: '', currentMetadata: '', next: '', nextMetadata: 'NOT_IMPLEMENTED' };

	/** @type {Record<string, (args: Record<string, string>) => Record<string, string | number>>} */
	const handlers = {
		Play: () => ((state = (kind === 'openhome' ? currentId : slots.current) ? 'Playing' : 'Stopped'), {}),
		Pause: () => ((state = 'Paused'), {}),
		Stop: () => ((state = 'Stopped'), {}),
		Next: () => ({}),
		Previous: () => ({}),
		SeekSecondAbsolute: ({ Value }) => ((seconds = Number(Value)), {}),
		Seek: () => ({}),
		SeekId: ({ Value }) => ((currentId = Number(Value)), (seconds = 0), {}),
		TransportState: () => ({ Value: state }),
		Id: () => ({ Value: currentId }),
		Read: ({ Id }) => {
			const track = tracks.find(({ id }) => id === Number(Id));
			return { Uri: track?.uri ?? '', Metadata: track?.metadata ?? '' };
		},
		Insert: ({ AfterId, Uri, Metadata }) => {
			const id = nextId++;
			const at = Number(AfterId) === 0 ? 0 : tracks.findIndex((t) => t.id === Number(AfterId)) + 1;
			tracks.splice(at, 0, { id, uri: Uri, metadata: Metadata });
			return { NewId: id };
		},
		DeleteAll: () => ((tracks = []), (currentId = 0), (state = 'Stopped'), {}),
		IdArray: () => ({ Token: tracks.length, Array: idArrayText(tracks.map(({ id }) => id)) }),
		ProtocolInfo: () => ({ Value: 'http-get:*:audio/flac:*,http-get:*:audio/mpeg:*' }),
		GetProtocolInfo: () => ({
			Source: '',
			Sink: 'http-get:*:audio/flac:*,http-get:*:audio/mpeg:DLNA.ORG_PN=MP3'
		}),
		Time: () => ({ TrackCount: tracks.length, Duration: 180, Seconds: seconds }),
		Volume: () => ({ Value: volume }),
		GetVolume: () => ({ CurrentVolume: volume }),
		SetVolume: ({ Value, DesiredVolume }) => ((volume = Number(Value ?? DesiredVolume)), {}),
		SetAVTransportURI: ({ CurrentURI, CurrentURIMetaData }) => (
			(slots.current = CurrentURI),
			(slots.currentMetadata = CurrentURIMetaData),
			{}
		),
		SetNextAVTransportURI: ({ NextURI, NextURIMetaData }) => (
			(slots.next = NextURI),
			(slots.nextMetadata = NextURIMetaData),
			{}
		),
		GetMediaInfo: () => ({
			NrTracks: slots.current ? 1 : 0,
			MediaDuration: '0:03:00',
			CurrentURI: slots.current,
			CurrentURIMetaData: slots.currentMetadata,
			NextURI: slots.next,
			NextURIMetaData: slots.nextMetadata
		}),
		GetTransportInfo: () => ({
			CurrentTransportState: state,
			CurrentTransportStatus: 'OK',
			CurrentSpeed: '1'
		})
	};

	const server = createServer((request, response) => {
		const chunks = /** @type {Buffer[]} */ ([]);
		request.on('data', (chunk) => chunks.push(chunk));
		request.on('end', () => {
			const url = request.url ?? '';
			const send = (/** @type {number} */ status, /** @type {string} */ body) => {
				response.writeHead(status, { 'content-type': 'text/xml; charset="utf-8"' });
				response.end(body);
			};
			const service = /^\/(?:ctl\/)?(\w+)(?:\.xml)?$/.exec(url)?.[1] ?? '';
			if (url === '/desc.xml') return send(200, describeDevice(deviceTypes[kind], names, friendlyName));
			if (!names.includes(service)) return send(404, '');
			if (url.endsWith('.xml')) return send(200, describeService(services[service]));
			const action = /#(\w+)"?$/.exec(String(request.headers.soapaction ?? ''))?.[1] ?? '';
			const args = readArguments(Buffer.concat(chunks).toString(), action);
			const recorded = { action, args };
			actions.push(recorded);
			onAction?.(recorded);
			const code = faults.get(action);
			if (code !== undefined) return send(500, fault(code));
			if (ignored.has(action))
				return send(200, envelope(`<u:${action}Response xmlns:u="${serviceTypes[service]}"/>`));
			const outputs = handlers[action]?.(args);
			if (!outputs) return send(500, fault(401));
			const body = Object.entries(outputs)
				.map(([name, value]) => `<${name}>${escape(String(value))}</${name}>`)
				.join('');
			send(
				200,
				envelope(`<u:${action}Response xmlns:u="${serviceTypes[service]}">${body}</u:${action}Response>`)
			);
		});
	});
	await new Promise((resolve) => server.listen(port, host, () => resolve(undefined)));
	const address = /** @type {import('node:net').AddressInfo} */ (server.address());
	return {
		url: `http://${host}:${address.port}/desc.xml`,
		actions,
		/** The next calls of `action` answer with this UPnP fault code. */
		failAction: (/** @type {string} */ action, /** @type {number} */ code) => faults.set(action, code),
		/** The next calls of `action` are answered without doing anything, as a renderer that ignores them. */
		ignoreAction: (/** @type {string} */ action) => ignored.add(action),
		/** State put in place without recording, as another controller would have left it. */
		preload: (/** @type {{ ids?: number[], currentId?: number, state?: string }} */ preset) => {
			if (preset.ids) {
				tracks = preset.ids.map((id) => ({ id, uri: `http://stand-in/${id}`, metadata: '' }));
				nextId = Math.max(0, ...preset.ids) + 1;
			}
			if (preset.currentId !== undefined) currentId = preset.currentId;
			if (preset.state !== undefined) state = preset.state;
		},
		close: () => new Promise((resolve) => server.close(() => resolve(undefined)))
	};
}

/** Answers root-device searches on the SSDP group joined on `host`'s interface. */
function answerSearches(/** @type {string} */ host, /** @type {string} */ location) {
	const socket = createSocket({ type: 'udp4', reuseAddr: true });
	socket.on('message', (message, sender) => {
		const text = message.toString();
		if (!text.startsWith('M-SEARCH')) return;
		const answer =
			'HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n' +
			`LOCATION: ${location}\r\nSERVER: Linux/1.0 UPnP/1.0 Stand-in/1.0\r\n` +
			'ST: upnp:rootdevice\r\nUSN: uuid:openhome-stand-in::upnp:rootdevice\r\n\r\n';
		socket.send(answer, sender.port, sender.address);
	});
	socket.bind(1900, () => socket.addMembership('239.255.255.250', host));
	return socket;
}

if (process.argv[1] && import.meta.url.endsWith(process.argv[1].split('/').pop() ?? '')) {
	const [host = '127.0.0.1', flag] = process.argv.slice(2);
	const standIn = await startRendererStandIn({
		host,
		onAction: (action) => process.stdout.write(`${JSON.stringify(action)}\n`)
	});
	if (flag === '--ssdp') answerSearches(host, standIn.url);
	process.stdout.write(`${JSON.stringify({ ready: standIn.url })}\n`);
}
