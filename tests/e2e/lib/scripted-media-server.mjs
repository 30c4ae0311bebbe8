// A media server stand-in that its test scripts: the device description, ContentDirectory Browse with the
// usual server's layout (album containers in the container titled "Album" directly below object "1", with
// their tracks) and each track's file with byte ranges, on the fixed port 127.0.0.1:8200, so a file that
// starts it runs in a network namespace of its own (`runInOwnNetwork`). Its album list can be changed at
// any time, and `misbehave` makes its Browse answers go wrong as some servers' do.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';

export const ALBUM_CONTAINER = '1$7';

const escapeXml = (text) =>
	text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

const deviceDescription = ({ friendlyName, udn }) => `<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<device><deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>${friendlyName}</friendlyName>
<manufacturer>Test</manufacturer><modelName>Scripted shelf</modelName><UDN>${udn}</UDN><serviceList>
<service><serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>
<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId><SCPDURL>/ContentDir.xml</SCPDURL>
<controlURL>/ctl/ContentDir</controlURL><eventSubURL>/evt/ContentDir</eventSubURL></service>
</serviceList></device></root>`;

const browseOutputs = ['Result', 'NumberReturned', 'TotalMatches', 'UpdateID'];
const serviceDescription = `<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0"><actionList><action><name>Browse</name><argumentList>
${['ObjectID', 'BrowseFlag', 'Filter', 'StartingIndex', 'RequestedCount', 'SortCriteria']
	.map((name) => `<argument><name>${name}</name><direction>in</direction></argument>`)
	.join('')}
${browseOutputs.map((name) => `<argument><name>${name}</name><direction>out</direction></argument>`).join('')}
</argumentList></action></actionList></scpd>`;

const container = (id, parentID, title, upnpClass) =>
	`<container id="${id}" parentID="${parentID}" restricted="1"><dc:title>${escapeXml(title)}</dc:title>` +
	`<upnp:class>${upnpClass}</upnp:class></container>`;

/**
 * `albums` maps an album's number to {title, file} or {title, files}, its one track or its tracks in order;
 * `order` lists the numbers the server holds, in its order, and may be changed between requests.
 * `misbehave` {`pageTotal`: the total is the count of the page answered; `zeroTotal`: the total is 0;
 * `cap`: the most children one answer holds; `ignoresStart`: every answer starts at the first child; `beforeAnswer`(objectId, start): runs just before a Browse is answered, as the
 * server's own indexer changing the content; `emptyPage`(objectId, start): true answers that Browse with no
 * children, its total as ever; `unavailable`(objectId): true answers that Browse with 503}.
 */
export async function startScriptedMediaServer({ albums, order, friendlyName, udn }) {
	const state = { order, misbehave: {} };
	const base = 'http://127.0.0.1:8200';
	const filesOf = (n) => albums.get(n).files ?? [albums.get(n).file];

	function childrenOf(objectId) {
		if (objectId === '0') return [container('1', '0', 'Music', 'object.container.storageFolder')];
		if (objectId === '1')
			return [
				container('1$6', '1', 'Artist', 'object.container.storageFolder'),
				container(ALBUM_CONTAINER, '1', 'Album', 'object.container.storageFolder')
			];
		if (objectId === ALBUM_CONTAINER)
			return state.order.map((n) =>
				container(
					`${ALBUM_CONTAINER}$${n}`,
					ALBUM_CONTAINER,
					albums.get(n).title,
					'object.container.album.musicAlbum'
				)
			);
		const n = Number(objectId.slice(ALBUM_CONTAINER.length + 1));
		if (!objectId.startsWith(`${ALBUM_CONTAINER}$`) || !state.order.includes(n)) return [];
		return filesOf(n).map(
			(file, k) =>
				`<item id="${objectId}$${k + 1}" parentID="${objectId}" restricted="1"><dc:title>Song</dc:title>` +
				'<upnp:class>object.item.audioItem.musicTrack</upnp:class>' +
				`<res size="${readFileSync(file).length}" duration="0:00:00.050" protocolInfo="http-get:*:audio/x-flac:*">` +
				`${base}/MediaItems/${n}-${k + 1}.flac</res></item>`
		);
	}

	function browse(body) {
		const field = (name) => new RegExp(`<${name}>(.*?)</${name}>`).exec(body)?.[1] ?? '';
		const objectId = field('ObjectID');
		const { pageTotal, zeroTotal, cap = Infinity, ignoresStart, beforeAnswer, emptyPage } = state.misbehave;
		beforeAnswer?.(objectId, Number(field('StartingIndex')));
		const children = childrenOf(objectId);
		const start = ignoresStart ? 0 : Number(field('StartingIndex'));
		const page = emptyPage?.(objectId, Number(field('StartingIndex')))
			? []
			: children.slice(start, start + Math.min(cap, Number(field('RequestedCount'))));
		const didl =
			'<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" xmlns:dc="http://purl.org/dc/elements/1.1/" ' +
			`xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">${page.join('')}</DIDL-Lite>`;
		const outputs = {
			Result: escapeXml(didl),
			NumberReturned: page.length,
			TotalMatches: zeroTotal ? 0 : pageTotal ? page.length : children.length,
			UpdateID: 1
		};
		return (
			'<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" ' +
			's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>' +
			'<u:BrowseResponse xmlns:u="urn:schemas-upnp-org:service:ContentDirectory:1">' +
			browseOutputs.map((name) => `<${name}>${outputs[name]}</${name}>`).join('') +
			'</u:BrowseResponse></s:Body></s:Envelope>'
		);
	}

	function media(request, response, n, k) {
		const bytes = readFileSync(filesOf(n)[k - 1]);
		const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? '');
		response.setHeader('content-type', 'audio/x-flac');
		response.setHeader('accept-ranges', 'bytes');
		if (!range) return response.end(bytes);
		const first = Number(range[1]);
		const last = Math.min(range[2] === '' ? bytes.length - 1 : Number(range[2]), bytes.length - 1);
		if (first > last) {
			response.writeHead(416, { 'content-range': `bytes */${bytes.length}` });
			return response.end();
		}
		response.writeHead(206, { 'content-range': `bytes ${first}-${last}/${bytes.length}` });
		response.end(bytes.subarray(first, last + 1));
	}

	const server = createServer((request, response) => {
		let body = '';
		request.on('data', (chunk) => (body += chunk));
		request.on('end', () => {
			const item = /^\/MediaItems\/(\d+)-(\d+)\.flac$/.exec(request.url);
			const [n, k] = item ? [Number(item[1]), Number(item[2])] : [];
			if (item && state.order.includes(n) && k >= 1 && k <= filesOf(n).length)
				return media(request, response, n, k);
			response.setHeader('content-type', 'text/xml; charset="utf-8"');
			if (request.url === '/rootDesc.xml') return response.end(deviceDescription({ friendlyName, udn }));
			if (request.url === '/ContentDir.xml') return response.end(serviceDescription);
			if (request.url === '/ctl/ContentDir' && request.method === 'POST') {
				const objectId = /<ObjectID>(.*?)<\/ObjectID>/.exec(body)?.[1] ?? '';
				if (!state.misbehave.unavailable?.(objectId)) return response.end(browse(body));
				response.statusCode = 503;
				return response.end();
			}
			response.statusCode = 404;
			response.end();
		});
	});
	await new Promise((resolve, reject) => {
		server.once('error', reject);
		server.listen(8200, '127.0.0.1', resolve);
	});
	return {
		state,
		location: `${base}/rootDesc.xml`,
		stop() {
			server.closeAllConnections();
			return new Promise((resolve) => server.close(resolve));
		}
	};
}
