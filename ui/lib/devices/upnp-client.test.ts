// The UPnP device client against a loopback stand-in device that answers with recorded-format
// descriptions and SOAP: descriptions, caches, the exact envelope, faults and the parser's bounds.
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createHttpClient, type TransportLimits } from '$lib/platform/http-client';
import { createUpnpDeviceClient, createUpnpTransport } from './upnp-client';
import { toAvTransportError, UpnpError } from './upnp-errors';
import { MAX_XML_CHARS } from './xml';

const description = `<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><device>
<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><friendlyName>Den</friendlyName>
<modelNumber>007</modelNumber><UDN>uuid:den</UDN>
<iconList><icon><mimetype>image/png</mimetype><width>48</width><url>/icon.png</url></icon></iconList>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>
<serviceId>urn:upnp-org:serviceId:AVTransport</serviceId><SCPDURL>/avt.xml</SCPDURL>
<controlURL>/ctl/avt</controlURL><eventSubURL>evt/avt</eventSubURL></service></serviceList>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:Inner:1</deviceType><friendlyName>Inner</friendlyName>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>
<serviceId>urn:upnp-org:serviceId:RenderingControl</serviceId><SCPDURL>http://other.example/rc.xml</SCPDURL>
<controlURL>/ctl/rc</controlURL><eventSubURL>/evt/rc</eventSubURL></service></serviceList></device></deviceList>
</device></root>`;

const scpd = `<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0"><actionList>
<action><name>GetTransportInfo</name><argumentList>
<argument><name>InstanceID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>
<argument><name>CurrentTransportState</name><direction>out</direction><relatedStateVariable>TransportState</relatedStateVariable></argument>
<argument><name>CurrentSpeed</name><direction>out</direction></argument>
</argumentList></action>
<action><name>Stop</name></action>
</actionList><serviceStateTable>
<stateVariable sendEvents="no"><name>TransportState</name><dataType>string</dataType>
<allowedValueList><allowedValue>STOPPED</allowedValue><allowedValue>PLAYING</allowedValue></allowedValueList></stateVariable>
<stateVariable><name>A_ARG_TYPE_InstanceID</name><dataType>ui4</dataType><defaultValue>0</defaultValue></stateVariable>
</serviceStateTable></scpd>`;

const envelope = (body: string) =>
	`<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>${body}</s:Body></s:Envelope>`;

const fault = (code: string, text: string) =>
	envelope(
		`<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>` +
			`<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>${code}</errorCode>` +
			`<errorDescription> ${text} </errorDescription></UPnPError></detail></s:Fault>`
	);

interface Seen {
	method: string;
	url: string;
	headers: IncomingMessage['headers'];
	body: string;
}

let server: Server;
let base: string;
let seen: Seen[];
let soapAnswer: { status: number; body: string };

beforeAll(async () => {
	server = createServer((request, response) => {
		const chunks: Buffer[] = [];
		request.on('data', (chunk) => chunks.push(chunk));
		request.on('end', () => {
			const url = request.url ?? '';
			seen.push({
				method: request.method ?? '',
				url,
				headers: request.headers,
				body: Buffer.concat(chunks).toString()
			});
			const send = (status: number, body: string) => {
				response.writeHead(status, { 'content-type': 'text/xml; charset="utf-8"' });
				response.end(body);
			};
			if (url === '/desc.xml') send(200, description);
			else if (url === '/avt.xml') send(200, scpd);
			else if (url === '/ctl/avt') send(soapAnswer.status, soapAnswer.body);
			else send(404, '');
		});
	});
	await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
	base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));
beforeEach(() => {
	seen = [];
	soapAnswer = { status: 200, body: envelope('') };
});

const http = createUpnpTransport(createHttpClient((url, init) => fetch(url, init)));
const client = () => createUpnpDeviceClient({ url: `${base}/desc.xml`, http });

describe('descriptions', () => {
	it('reads the device with absolute URLs, the services of embedded devices, and texts as written', async () => {
		const device = await client().getDeviceDescription();
		expect(device).toEqual({
			deviceType: 'urn:schemas-upnp-org:device:MediaRenderer:1',
			friendlyName: 'Den',
			modelNumber: '007',
			UDN: 'uuid:den',
			icons: [{ mimetype: 'image/png', width: '48', url: `${base}/icon.png` }],
			services: {
				'urn:upnp-org:serviceId:AVTransport': {
					serviceType: 'urn:schemas-upnp-org:service:AVTransport:1',
					SCPDURL: `${base}/avt.xml`,
					controlURL: `${base}/ctl/avt`,
					eventSubURL: `${base}/evt/avt`
				},
				'urn:upnp-org:serviceId:RenderingControl': {
					serviceType: 'urn:schemas-upnp-org:service:RenderingControl:1',
					SCPDURL: 'http://other.example/rc.xml',
					controlURL: `${base}/ctl/rc`,
					eventSubURL: `${base}/evt/rc`
				}
			},
			location: `${base}/desc.xml`
		});
	});

	it('reads the service once for the short and the full id', async () => {
		const device = client();
		const short = await device.getServiceDescription('AVTransport');
		const full = await device.getServiceDescription('urn:upnp-org:serviceId:AVTransport');
		expect(full).toBe(short);
		expect(seen.map((s) => s.url)).toEqual(['/desc.xml', '/avt.xml']);
		expect(short.actions.GetTransportInfo).toEqual({
			inputs: [{ name: 'InstanceID', relatedStateVariable: 'A_ARG_TYPE_InstanceID' }],
			outputs: [
				{ name: 'CurrentTransportState', relatedStateVariable: 'TransportState' },
				{ name: 'CurrentSpeed' }
			]
		});
		expect(short.stateVariables).toEqual({
			TransportState: { dataType: 'string', sendEvents: 'no', allowedValues: ['STOPPED', 'PLAYING'] },
			A_ARG_TYPE_InstanceID: { dataType: 'ui4', sendEvents: null, allowedValues: [], defaultValue: '0' }
		});
	});
});

describe('callAction', () => {
	it('sends the exact envelope and headers, and returns every declared output as text', async () => {
		soapAnswer.body = envelope(
			'<u:GetTransportInfoResponse xmlns:u="urn:schemas-upnp-org:service:AVTransport:1">' +
				'<CurrentTransportState> 007 </CurrentTransportState></u:GetTransportInfoResponse>'
		);
		const outputs = await client().callAction('AVTransport', 'GetTransportInfo', {
			InstanceID: 0,
			Note: '<a & "b">'
		});
		expect(outputs).toEqual({ CurrentTransportState: '007', CurrentSpeed: '' });
		const post = seen.at(-1)!;
		expect(post).toMatchObject({ method: 'POST', url: '/ctl/avt' });
		expect(post.headers['content-type']).toBe('text/xml; charset="utf-8"');
		expect(post.headers.soapaction).toBe('"urn:schemas-upnp-org:service:AVTransport:1#GetTransportInfo"');
		expect(post.body).toBe(
			'<?xml version="1.0" encoding="utf-8"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" ' +
				's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>' +
				'<u:GetTransportInfo xmlns:u="urn:schemas-upnp-org:service:AVTransport:1">' +
				'<InstanceID>0</InstanceID><Note>&lt;a &amp; &quot;b&quot;&gt;</Note></u:GetTransportInfo></s:Body></s:Envelope>'
		);
	});

	it('asks every request with a short connect limit, a few seconds of silence, a deadline and the XML bound', async () => {
		const asked: TransportLimits[] = [];
		const watched = createUpnpTransport(
			createHttpClient((url, { timeoutMs, stallTimeoutMs, deadlineMs, maxBytes, ...init } = {}) => {
				asked.push({ timeoutMs, stallTimeoutMs, deadlineMs, maxBytes });
				return fetch(url, init);
			})
		);
		await createUpnpDeviceClient({ url: `${base}/desc.xml`, http: watched }).callAction(
			'AVTransport',
			'Stop',
			{}
		);
		expect(asked).toEqual(
			['description', 'service', 'action'].map(() => ({
				timeoutMs: 500,
				stallTimeoutMs: 5000,
				deadlineMs: 20000,
				maxBytes: MAX_XML_CHARS
			}))
		);
	});

	it('writes a null argument and an action without arguments as empty elements', async () => {
		const device = client();
		await device.callAction('AVTransport', 'GetTransportInfo', { InstanceID: null });
		await device.callAction('AVTransport', 'Stop', {});
		const bodies = seen.filter((s) => s.method === 'POST').map((s) => s.body);
		expect(bodies[0]).toContain('<InstanceID></InstanceID></u:GetTransportInfo>');
		expect(bodies[1]).toContain('<u:Stop xmlns:u="urn:schemas-upnp-org:service:AVTransport:1"></u:Stop>');
	});

	it.each([
		[
			'a service the device lacks',
			'ContentDirectory',
			'Browse',
			'ENOSERVICE',
			'ENOSERVICE: Service urn:upnp-org:serviceId:ContentDirectory not provided by device'
		],
		[
			'an action the service lacks',
			'AVTransport',
			'Play',
			'ENOACTION',
			'ENOACTION: Action Play not implemented by service'
		]
	])('refuses %s before any POST', async (_, service, action, code, message) => {
		const error = await client()
			.callAction(service, action)
			.catch((e) => e);
		expect(error).toBeInstanceOf(UpnpError);
		expect(error).toMatchObject({ code, message, extra: {} });
		expect(seen.some((s) => s.method === 'POST')).toBe(false);
	});

	it.each([
		[
			500,
			fault('701', 'Transition not available'),
			'EUPNP: Transition not available',
			{ errorCode: 701, httpCode: 500 }
		],
		[500, envelope('<s:Fault/>'), 'EUPNP: Unknown error', { errorCode: 0, httpCode: 500 }],
		[401, '<x:Envelope xmlns:x="y"/>', 'EUPNP: Unknown error', { errorCode: 0, httpCode: 401 }]
	])('turns a %i answer into EUPNP', async (status, body, message, extra) => {
		soapAnswer = { status, body };
		await expect(client().callAction('AVTransport', 'Stop')).rejects.toMatchObject({
			code: 'EUPNP',
			message,
			extra
		});
	});

	it('decodes thousands of predefined references but fails on too many declared expansions', async () => {
		soapAnswer.body = envelope(
			`<u:GetTransportInfoResponse><CurrentTransportState>${'&lt;'.repeat(6000)}</CurrentTransportState></u:GetTransportInfoResponse>`
		);
		const outputs = await client().callAction('AVTransport', 'GetTransportInfo', { InstanceID: 0 });
		expect(outputs.CurrentTransportState).toBe('<'.repeat(6000));

		soapAnswer.body =
			'<?xml version="1.0"?><!DOCTYPE s:Envelope [<!ENTITY a "aaaaaaaa">]>' +
			envelope(`<u:StopResponse><X>${'&a;'.repeat(5001)}</X></u:StopResponse>`);
		await expect(client().callAction('AVTransport', 'Stop')).rejects.toThrow(/expansion count limit/);
	});
});

describe('toAvTransportError', () => {
	it.each([
		[
			716,
			'AVTransportError: 716 - Resource not found - The resource to be played cannot be found in the network.'
		],
		[
			402,
			'AVTransportError: 402 - Invalid Args - Could be any of the following: \n      not enough in args, too many in args, no in arg by that name, \n      one or more in args are of the wrong data type.'
		],
		[
			501,
			'AVTransportError: 501 - Action Failed - \n      May be returned in current state of service prevents invoking that action.\n    '
		],
		[999, 'AVTransportError: 999 - Unknown error - No description available']
	])('%i', (code, message) => {
		expect(toAvTransportError(code)).toMatchObject({ code: `AVT_${code}`, message });
	});
});
