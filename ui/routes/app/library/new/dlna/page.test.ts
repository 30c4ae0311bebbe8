// The add-DLNA-server screen against a loopback stand-in server on the fixed media-server port (of an
// address of the loopback range picked for this run): the description names an unnamed library and
// enables the button, a typed name stays, and a server known only by its remote address is created so.
// An address where no description can be read, or one typed with a port, says why under its field.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterAll, beforeAll, beforeEach, afterEach, expect, it } from 'vitest';
import { clearLibraries, getLibrary } from '$lib/db/library-registry.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import {
	bridgeNativeHttp,
	bridgedFetches,
	nativeHttpMessages,
	serveLoopback,
	type LoopbackServer
} from '$lib/platform/native/test-http';
import Page from './+page.svelte';

const loopbackAddress = () =>
	`127.${1 + Math.floor(Math.random() * 250)}.${Math.floor(Math.random() * 250)}.${2 + Math.floor(Math.random() * 250)}`;
const address = loopbackAddress();
// Beside it, an address where nothing listens, and one where a web server answers without a description.
const silent = loopbackAddress();
const otherServer = loopbackAddress();
const description = `<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><device>
<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType><friendlyName>Shelf Server</friendlyName>
<UDN>uuid:shelf</UDN><serviceList></serviceList></device></root>`;

let server: LoopbackServer;
let webServer: LoopbackServer;
let host: FakeHost;

beforeAll(async () => {
	bridgeNativeHttp();
	server = await serveLoopback(
		(request, response) => {
			response.writeHead(request.url === '/rootDesc.xml' || request.url === '/' ? 200 : 404);
			response.end(request.url === '/rootDesc.xml' ? description : '');
		},
		{ host: address, port: 8200 }
	);
	webServer = await serveLoopback(
		(_request, response) => {
			response.writeHead(404);
			response.end('');
		},
		{ host: otherServer, port: 8200 }
	);
});
afterAll(() => Promise.all([server.close(), webServer.close()]));
beforeEach(async () => {
	await clearLibraries();
	host = installFakeHost({ ...nativeHttpMessages });
});
afterEach(() => host.uninstall());

const field = (testId: string) => screen.getByTestId(testId) as HTMLInputElement;
const button = () => screen.getByTestId('btn-dlna-add-import') as HTMLButtonElement;
// The dot beside an address: whether that address answered its reachability check.
const availability = (testId: string) =>
	field(testId).closest('label')?.querySelector<HTMLElement>('[data-testid="availability-dot"]')?.dataset
		.state;

it('names an unnamed library after the server and enables Connect & Scan; a typed name stays', async () => {
	render(Page);
	expect(button().disabled).toBe(true);
	await fireEvent.input(field('library-lan-ip-input'), { target: { value: address } });
	await expect.poll(() => field('library-name-input').value).toBe('Shelf Server');
	await expect.poll(() => button().disabled).toBe(false);

	await fireEvent.input(field('library-name-input'), { target: { value: 'Living Room' } });
	await fireEvent.input(field('library-lan-ip-input'), { target: { value: '' } });
	await fireEvent.input(field('library-lan-ip-input'), { target: { value: address } });
	await expect.poll(() => button().disabled).toBe(false);
	expect(field('library-name-input').value).toBe('Living Room');
});

it('reads a server known only by its remote address there, and creates the library without a LAN address', async () => {
	render(Page);
	await fireEvent.input(field('library-tailscale-ip-input'), { target: { value: address } });
	await expect.poll(() => button().disabled).toBe(false);
	// The description and the reachability check are separate requests that answer in either order; the
	// library records what the check had found by the click.
	await expect.poll(() => availability('library-tailscale-ip-input')).toBe('online');
	await fireEvent.click(button());
	await expect
		.poll(() => getLibrary('uuid:shelf'))
		.toMatchObject({
			ip: '',
			tailscaleIp: address,
			tailscaleAvailable: true,
			friendlyName: 'Shelf Server',
			href: `http://${address}:8200/rootDesc.xml`,
			enabled: true
		});
});

const note = (testId: string) => screen.queryByTestId(`${testId}-note`)?.textContent?.trim();

it.each([
	{
		where: 'nothing listens',
		typed: () => silent,
		says: () =>
			new RegExp(
				`^No media server answers with a device description at http://${silent.replaceAll('.', '\\.')}:8200/rootDesc\\.xml: .*connection refused`
			)
	},
	{
		where: 'a web server answers 404',
		typed: () => otherServer,
		says: () =>
			new RegExp(
				`^No media server answers with a device description at http://${otherServer.replaceAll('.', '\\.')}:8200/rootDesc\\.xml: the server answered HTTP 404$`
			)
	}
])('says under the field why an address where $where gives no server', async ({ typed, says }) => {
	render(Page);
	for (const testId of ['library-lan-ip-input', 'library-tailscale-ip-input']) {
		await fireEvent.input(field(testId), { target: { value: typed() } });
		await expect.poll(() => note(testId)).toMatch(says());
		expect(button().disabled).toBe(true);
		await fireEvent.input(field(testId), { target: { value: '' } });
		expect(note(testId)).toBeUndefined();
	}
});

const withoutPort = 'Type the address without a port: a media server is read on port 8200';
const onlyAddress = 'Type only the server\'s IP address or host name, without "http://", a path or a login';

it.each([
	{ typed: 'shelf.local:49152', says: withoutPort },
	{ typed: `${address}:8200`, says: withoutPort },
	{ typed: '[::1]:8200', says: withoutPort },
	{ typed: `http://${address}/`, says: onlyAddress }
])('refuses the address $typed and asks nothing of it', async ({ typed, says }) => {
	render(Page);
	bridgedFetches.length = 0;
	await fireEvent.input(field('library-lan-ip-input'), { target: { value: typed } });
	expect(note('library-lan-ip-input')).toBe(says);
	await fireEvent.input(field('library-tailscale-ip-input'), { target: { value: typed } });
	expect(note('library-tailscale-ip-input')).toBe(says);
	expect(bridgedFetches).toEqual([]);
	expect(button().disabled).toBe(true);
});
