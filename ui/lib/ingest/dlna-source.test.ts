// The DLNA listings against a loopback stand-in media server reached through the page's HTTP service: a
// server without an "Album" container fails the listing, an address that would carry a path is refused,
// and a track's source reference is its media file name.
import 'fake-indexeddb/auto';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries } from '$lib/db/library-registry.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import {
	bridgeNativeHttp,
	nativeHttpCancels,
	serveLoopback,
	type LoopbackServer
} from '$lib/platform/native/test-http';
import { dlnaSourceRef, listDlnaAlbumFolders } from './dlna-source';

// An address of the loopback range of its own, so runs side by side do not meet on the server's fixed port.
const SERVER_IP = `127.79.${(process.pid >> 8) % 250}.${(process.pid % 250) + 1}`;

const rootDesc = `<root><device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><UDN>uuid:x</UDN>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>
<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId><SCPDURL>/cd.xml</SCPDURL><controlURL>/ctl</controlURL>
</service></serviceList></device></root>`;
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
	host = installFakeHost({ ...nativeHttpCancels, 'plugin:secrets|delete': () => null });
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
		// The top level fits in one page.
		expect(browsed.filter((id) => id === '1')).toHaveLength(1);
		expect(browsed.filter((id) => id !== '1')).toEqual([]);
	});

	it.each(['10.0.0.2/evil', 'user@10.0.0.2', ''])('refuses the address %j', async (ip) => {
		addLibrary({ libraryId: `uuid:${ip}`, type: 'dlna', ip, enabled: true });
		await expect(listDlnaAlbumFolders({ libraryId: `uuid:${ip}` })).rejects.toThrow(
			'Invalid DLNA server address'
		);
	});
});

it('takes the media file name as the source reference', () => {
	expect(dlnaSourceRef('http://10.0.0.2:8200/MediaItems/23.flac', 'http://10.0.0.2:8200')).toBe('23.flac');
});
