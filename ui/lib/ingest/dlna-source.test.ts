// The DLNA listings against loopback stand-in media servers reached through the page's HTTP service: a
// server without an "Album" container fails the listing, an address that would carry a path is refused,
// a track's source reference is its media file name, and a scan with its folders' track listings reads the
// device's descriptions once.
import 'fake-indexeddb/auto';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries } from '$lib/db/library-registry.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import {
	bridgeNativeHttp,
	nativeHttpMessages,
	serveLoopback,
	type LoopbackServer
} from '$lib/platform/native/test-http';
import { dlnaSourceRef, listDlnaAlbumFolders, listDlnaFolderTracks } from './dlna-source';
import { makeSourceId } from './source-id';

// An address of the loopback range of its own, so runs side by side do not meet on the server's fixed port.
const SERVER_IP = `127.79.${(process.pid >> 8) % 250}.${(process.pid % 250) + 1}`;

const describing = (
	controlURL: string
) => `<root><device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><UDN>uuid:x</UDN>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>
<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId><SCPDURL>/cd.xml</SCPDURL><controlURL>${controlURL}</controlURL>
</service></serviceList></device></root>`;
const rootDesc = describing('/ctl');
const scpd = `<scpd><actionList><action><name>Browse</name><argumentList>
<argument><name>Result</name><direction>out</direction></argument>
<argument><name>TotalMatches</name><direction>out</direction></argument></argumentList></action></actionList></scpd>`;
const browseAnswer = (didl: string, total: number) =>
	`<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><u:BrowseResponse>` +
	`<Result>${didl.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')}</Result>` +
	`<TotalMatches>${total}</TotalMatches></u:BrowseResponse></s:Body></s:Envelope>`;
const topFolders =
	'<DIDL-Lite><container id="1$6" parentID="1"><dc:title>Artist</dc:title><upnp:class>object.container.storageFolder</upnp:class></container>' +
	'<container id="1$5" parentID="1"><dc:title>Genre</dc:title><upnp:class>object.container.storageFolder</upnp:class></container></DIDL-Lite>';

let server: LoopbackServer;
let host: FakeHost;
const browsed: string[] = [];

beforeAll(async () => {
	server = await serveLoopback(
		(request, response) => {
			let body = '';
			request.on('data', (chunk) => (body += chunk));
			request.on('end', () => {
				response.setHeader('content-type', 'text/xml');
				if (request.url === '/rootDesc.xml') return response.end(rootDesc);
				if (request.url === '/cd.xml') return response.end(scpd);
				const objectId = /<ObjectID>(.*?)<\/ObjectID>/.exec(body)?.[1] ?? '';
				browsed.push(objectId);
				const first = body.includes('<StartingIndex>0</StartingIndex>');
				const top = objectId === '1';
				response.end(browseAnswer(top && first ? topFolders : '<DIDL-Lite></DIDL-Lite>', top ? 2 : 0));
			});
		},
		{ host: SERVER_IP, port: 8200 }
	);
	bridgeNativeHttp();
	host = installFakeHost({ ...nativeHttpMessages, 'plugin:secrets|delete': () => null });
	vi.spyOn(console, 'info').mockImplementation(() => {});
});
afterAll(async () => {
	await clearLibraries();
	host.uninstall();
	await server.close();
});

describe('listDlnaAlbumFolders', () => {
	it('fails on a server without an "Album" container below object 1, after reading its top level only', async () => {
		addLibrary({ libraryId: 'uuid:x', type: 'dlna', ip: SERVER_IP, enabled: true });
		await expect(listDlnaAlbumFolders({ libraryId: 'uuid:x' })).rejects.toThrow(
			`No "Album" container below object 1 on the DLNA server http://${SERVER_IP}:8200/rootDesc.xml`
		);
		// The top level fits in one page; a server not yet seen answering more in this listing is asked once
		// past it, as it may cap its pages and give each page's own count as its total.
		expect(browsed.filter((id) => id === '1')).toHaveLength(2);
		expect(browsed.filter((id) => id !== '1')).toEqual([]);
	});

	it.each(['10.0.0.2/evil', 'user@10.0.0.2', ''])('refuses the address %j', async (ip) => {
		addLibrary({ libraryId: `uuid:${ip}`, type: 'dlna', ip, enabled: true });
		await expect(listDlnaAlbumFolders({ libraryId: `uuid:${ip}` })).rejects.toThrow(
			'Invalid DLNA server address'
		);
	});
});

describe('a scan and the track listings of its folders', () => {
	// A server of its own address, with an "Album" container of three albums of two tracks each.
	const ip = `127.80.${(process.pid >> 8) % 250}.${(process.pid % 250) + 1}`;
	const requests: string[] = [];
	let controlURL = '/ctl';
	let shelf: LoopbackServer;
	const container = (id: string, title: string, kind: string) =>
		`<container id="${id}" parentID="p"><dc:title>${title}</dc:title><upnp:class>${kind}</upnp:class></container>`;
	const track = (id: string) =>
		`<item id="${id}" parentID="p"><dc:title>${id}</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>` +
		`<res size="10">http://${ip}:8200/MediaItems/${id}.flac</res></item>`;
	const children: Record<string, string[]> = {
		'1': [container('1$7', 'Album', 'object.container.storageFolder')],
		'1$7': ['a1', 'a2', 'a3'].map((id) => container(id, id, 'object.container.album.musicAlbum')),
		a1: [track('t1'), track('t2')],
		a2: [track('t3'), track('t4')],
		a3: [track('t5'), track('t6')]
	};
	beforeAll(async () => {
		shelf = await serveLoopback(
			(request, response) => {
				let body = '';
				request.on('data', (chunk) => (body += chunk));
				request.on('end', () => {
					requests.push(request.url!);
					response.setHeader('content-type', 'text/xml');
					if (request.url === '/rootDesc.xml') return response.end(describing(controlURL));
					if (request.url === '/cd.xml') return response.end(scpd);
					if (request.url !== controlURL) return void response.writeHead(404).end();
					const objectId = /<ObjectID>(.*?)<\/ObjectID>/.exec(body)?.[1] ?? '';
					if (objectId === 'busy') return void response.writeHead(503).end();
					const all = children[objectId] ?? [];
					const first = body.includes('<StartingIndex>0</StartingIndex>');
					response.end(browseAnswer(`<DIDL-Lite>${first ? all.join('') : ''}</DIDL-Lite>`, all.length));
				});
			},
			{ host: ip, port: 8200 }
		);
		addLibrary({
			libraryId: 'uuid:shelf',
			type: 'dlna',
			ip,
			href: `http://${ip}:8200/rootDesc.xml`,
			enabled: true
		});
	});
	afterAll(() => shelf.close());

	const tracksOf = (id: string) =>
		listDlnaFolderTracks({
			sourceId: makeSourceId({ sourceType: 'dlna', libraryId: 'uuid:shelf', nativeId: id }),
			libraryId: 'uuid:shelf'
		});
	const described = () => requests.filter((url) => url !== controlURL && url !== '/ctl');

	it('reads the device’s descriptions once', async () => {
		const { results } = await listDlnaAlbumFolders({ libraryId: 'uuid:shelf' });
		expect(results.map(({ id }) => id)).toEqual(['a1', 'a2', 'a3']);
		for (const { id } of results) expect(await tracksOf(id)).toHaveLength(2);
		expect(described()).toEqual(['/rootDesc.xml', '/cd.xml']);
	});

	it('reads them again when the device no longer answers where they said', async () => {
		requests.length = 0;
		controlURL = '/ctl2';
		expect((await tracksOf('a1')).map(({ id }) => id)).toEqual(['t1', 't2']);
		// The second Browse asks past the short first page, as the server may cap its pages.
		expect(requests).toEqual(['/ctl', '/rootDesc.xml', '/cd.xml', '/ctl2', '/ctl2']);
	});

	it('passes on a refusal of the server that still answers where they said, asking once', async () => {
		requests.length = 0;
		await expect(tracksOf('busy')).rejects.toThrow(/container busy/);
		expect(requests).toEqual([controlURL]);
	});
});

it('takes the media file name as the source reference', () => {
	expect(dlnaSourceRef('http://10.0.0.2:8200/MediaItems/23.flac', 'http://10.0.0.2:8200')).toBe('23.flac');
});
