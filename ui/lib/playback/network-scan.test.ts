// Discovery over the native scan's events: found media servers become disabled DLNA libraries, OpenHome and
// AVTransport renderers join the registry, one failing answer is reported without stopping the others, and
// a found server never re-points a library that exists, and one the library scan cannot read where it reads
// servers is not offered. Descriptions come from loopback stand-ins.
import type { RequestListener } from 'node:http';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startRendererStandIn } from '../../../scripts/renderer-stand-in.mjs';
import { addLibrary, clearLibraries, getLibrary, libraries } from '$lib/db/library-registry.svelte';
import { errorList } from '$lib/platform/error-list.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import {
	bridgeNativeHttp,
	nativeHttpMessages,
	serveLoopback,
	type LoopbackServer
} from '$lib/platform/native/test-http';
import { scanForLibraryServer, scanNetworkDevices } from './network-scan';
import { RendererRegistry, addRenderer, resetRenderers } from './renderers.svelte';

const describeServer = (
	udn: string,
	name: string
) => `<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>
<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>${name}</friendlyName>
<manufacturer>Maker</manufacturer><modelName>Server</modelName><UDN>${udn}</UDN>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>
<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId><SCPDURL>/cd.xml</SCPDURL>
<controlURL>/ctl/cd</controlURL><eventSubURL>/evt/cd</eventSubURL></service></serviceList></device></root>`;

const loopbackAddress = () =>
	`127.${1 + Math.floor(Math.random() * 250)}.${Math.floor(Math.random() * 250)}.${2 + Math.floor(Math.random() * 250)}`;
// The media server on its fixed port, at an address of the loopback range picked for this run; another
// port of that address, and another address, where descriptions answer that the library scan never reads.
const shelfAddress = loopbackAddress();
const farAddress = loopbackAddress();

let mediaServer: LoopbackServer;
let elsewhere: LoopbackServer;
let far: LoopbackServer;
let openHome: Awaited<ReturnType<typeof startRendererStandIn>>;
let avTransport: Awaited<ReturnType<typeof startRendererStandIn>>;
let host: FakeHost;
let answers: string[];
let nativeError: string | undefined;

beforeAll(async () => {
	bridgeNativeHttp();
	const serving =
		(answers: Record<string, string>): RequestListener =>
		(request, response) => {
			response.writeHead(Object.hasOwn(answers, request.url ?? '') ? 200 : 404, {
				'content-type': 'text/xml'
			});
			response.end(answers[request.url ?? ''] ?? '');
		};
	mediaServer = await serveLoopback(
		serving({
			'/rootDesc.xml': describeServer('uuid:shelf', 'Shelf'),
			'/spoof.xml': describeServer('uuid:other', 'Shelf')
		}),
		{ host: shelfAddress, port: 8200 }
	);
	elsewhere = await serveLoopback(
		serving({
			'/desc.xml': describeServer('uuid:shelf', 'Shelf'),
			'/other.xml': describeServer('uuid:neighbour', 'Neighbour')
		}),
		{ host: shelfAddress }
	);
	far = await serveLoopback(serving({ '/desc.xml': describeServer('uuid:far', 'Far') }), {
		host: farAddress
	});
	openHome = await startRendererStandIn({ friendlyName: 'Kitchen' });
	avTransport = await startRendererStandIn({ kind: 'avtransport', friendlyName: 'Den' });
});
afterAll(async () => {
	await Promise.all([mediaServer, elsewhere, far, openHome, avTransport].map((server) => server.close()));
});

const answer = (location: string) =>
	JSON.stringify({
		location,
		search_target: 'upnp:rootdevice',
		server: 'Linux UPnP/1.0 Test/1',
		usn: 'uuid:x'
	});

beforeEach(async () => {
	await clearLibraries();
	errorList.clear();
	resetRenderers();
	answers = [];
	nativeError = undefined;
	const channels = new Map<string, number>();
	host = installFakeHost({
		...nativeHttpMessages,
		'plugin:event|listen': ({ event, handler }) => {
			channels.set(event as string, (handler as { __channel: number }).__channel);
			return channels.size;
		},
		'plugin:event|unlisten': () => null,
		start_ssdp_raw_scan: () => {
			for (const payload of answers)
				host.send(channels.get('ssdp-response')!, { event: 'ssdp-response', id: 1, payload });
			if (nativeError) {
				host.send(channels.get('ssdp-error')!, { event: 'ssdp-error', id: 3, payload: nativeError });
				throw nativeError;
			}
			return null;
		}
	});
});
afterEach(() => host.uninstall());

const rendererNames = () => RendererRegistry.renderers.map(({ friendlyName }) => friendlyName);
const messages = () => errorList.list.map(({ message }) => message);

describe('scanNetworkDevices', () => {
	it('stores a found media server once, disabled, and registers the renderers', async () => {
		answers = [
			`${mediaServer.url}/rootDesc.xml`,
			openHome.url,
			avTransport.url,
			`${mediaServer.url}/rootDesc.xml`
		].map(answer);
		// The scan ends once every answer is read and handled.
		await scanNetworkDevices('all');
		expect(rendererNames()).toEqual(['Local player', 'Kitchen', 'Den']);
		expect(libraries).toHaveLength(1);
		expect(getLibrary('uuid:shelf')).toMatchObject({
			libraryId: 'uuid:shelf',
			type: 'dlna',
			enabled: false,
			friendlyName: 'Shelf',
			manufacturer: 'Maker',
			href: `${mediaServer.url}/rootDesc.xml`,
			ip: shelfAddress,
			server: 'Linux UPnP/1.0 Test/1'
		});
		expect(RendererRegistry.renderers[1]).toMatchObject({
			href: openHome.url,
			deviceType: 'urn:av-openhome-org:device:Source:1',
			available: true
		});
		expect(messages()).toEqual([]);
	});

	it.each([
		['libraries', ['Local player'], 1],
		['renderers', ['Local player', 'Kitchen'], 0]
	] as const)('with target %s keeps only what it looks for', async (target, renderers, libraryCount) => {
		addRenderer({
			location: 'http://old/desc.xml',
			friendlyName: 'Old',
			deviceType: 'urn:av-openhome-org:device:Source:1'
		});
		answers = [`${mediaServer.url}/rootDesc.xml`, openHome.url].map(answer);
		await scanNetworkDevices(target);
		expect(rendererNames()).toEqual(renderers);
		expect(libraries).toHaveLength(libraryCount);
	});

	it('reports an answer that cannot be read and goes on with the others', async () => {
		const refused = await serveLoopback(() => {});
		await refused.close();
		answers = [answer(`${refused.url}/desc.xml`), 'not json', answer(openHome.url)];
		await scanNetworkDevices();
		expect(rendererNames()).toEqual(['Local player', 'Kitchen']);
		expect(messages()).toHaveLength(2);
		expect(messages().every((message) => message.startsWith('SSDP RESPONSE | '))).toBe(true);
	});

	it.each([
		{
			announced: () => `${elsewhere.url}/desc.xml`,
			what: "another port of the server's address, which also answers on the fixed one",
			stored: () => [['uuid:shelf', `${mediaServer.url}/rootDesc.xml`]]
		},
		{
			announced: () => `${elsewhere.url}/other.xml`,
			what: 'another port of an address where another server answers on the fixed one',
			stored: () => []
		},
		{
			announced: () => `${far.url}/desc.xml`,
			what: 'another port of an address where nothing answers on the fixed one',
			stored: () => []
		}
	])(
		'offers a media server announced at $what only where the scan reads it',
		async ({ announced, stored }) => {
			answers = [answer(announced())];
			await scanNetworkDevices('libraries');
			expect(libraries.map(({ libraryId, href }) => [libraryId, href])).toEqual(stored());
			expect(messages()).toEqual([]);
		}
	);

	it('never re-points a library that exists, whatever answers with its id', async () => {
		addLibrary({
			libraryId: 'uuid:shelf',
			type: 'dlna',
			ip: '10.0.0.5',
			href: 'http://10.0.0.5:8200/rootDesc.xml',
			enabled: true
		});
		answers = [answer(`${mediaServer.url}/rootDesc.xml`)];
		await scanNetworkDevices('libraries');
		expect(getLibrary('uuid:shelf')).toMatchObject({
			ip: '10.0.0.5',
			href: 'http://10.0.0.5:8200/rootDesc.xml',
			enabled: true
		});
	});

	it('fails with the native failure after reporting the search error, and stops listening', async () => {
		nativeError = 'Failed to send M-SEARCH multicast packet: Network is unreachable';
		await expect(scanNetworkDevices()).rejects.toBe(nativeError);
		await expect.poll(messages).toEqual([`SSDP ERROR | ${nativeError}`]);
		expect(host.calls.filter(({ cmd }) => cmd === 'plugin:event|unlisten')).toHaveLength(3);
	});
});

describe('scanForLibraryServer', () => {
	it('takes an address only from the server with the library id, not from one that only shares its name', async () => {
		answers = [
			answer(`${mediaServer.url}/spoof.xml`),
			answer(openHome.url),
			answer(`${mediaServer.url}/rootDesc.xml`)
		];
		const found: string[] = [];
		await scanForLibraryServer('uuid:shelf', (ip) => found.push(ip));
		expect(found).toEqual([shelfAddress]);
	});

	it('takes no address from the server with the library id where the scan cannot read it', async () => {
		answers = [answer(`${far.url}/desc.xml`)];
		const found: string[] = [];
		await scanForLibraryServer('uuid:far', (ip) => found.push(ip));
		expect(found).toEqual([]);
	});
});
